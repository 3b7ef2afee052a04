// The text report the hc11sim program keeps of what the target received.
// The format is described in main.cpp (and `hc11sim --help`).
#pragma once

#include <string>

namespace hc11sim {

class Target;

std::string reportText(const Target &target);

// Writes `path` atomically: `path`.tmp first, then rename().
bool writeFileAtomically(const std::string &path, const std::string &text, std::string *error);

}  // namespace hc11sim
