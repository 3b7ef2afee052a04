// The text reports the hc11sim program keeps: of what the simulated target
// received, or of the emulated chip (--emulate). The formats are described
// in main.cpp (and `hc11sim --help`).
#pragma once

#include <string>

namespace hc11sim {

class Target;
struct EmulatorSnapshot;

std::string reportText(const Target &target);
std::string emulatorReportText(const EmulatorSnapshot &snapshot);

// Writes `path` atomically: `path`.tmp first, then rename().
bool writeFileAtomically(const std::string &path, const std::string &text, std::string *error);

}  // namespace hc11sim
