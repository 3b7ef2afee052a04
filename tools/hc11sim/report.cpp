#include "tools/hc11sim/report.h"

#include "tools/hc11sim/emulator.h"
#include "tools/hc11sim/target.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <unistd.h>

namespace hc11sim {

namespace {

std::string hex(const std::vector<std::uint8_t> &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

std::string letterName(char letter)
{
    const auto byte = static_cast<unsigned char>(letter);
    if (std::isgraph(byte))
        return std::string(1, letter);
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", byte);
    return text;
}

}  // namespace

std::string reportText(const Target &target)
{
    std::ostringstream out;
    out << "device " << target.devicePath() << '\n';
    out << "hangups " << target.hangUps() << '\n';
    out << "received " << target.received().size() << '\n';
    out << "answers " << target.answersSent() << '\n';

    const std::vector<std::uint8_t> boot = target.bootImage();
    std::vector<std::uint32_t> speeds;
    for (const std::uint32_t speed : target.bootSpeeds())
        if (std::find(speeds.begin(), speeds.end(), speed) == speeds.end())
            speeds.push_back(speed);
    out << "boot " << boot.size();
    for (const std::uint32_t speed : speeds)
        out << ' ' << speed;
    out << '\n';
    out << "boot-bytes " << hex(boot) << '\n';

    for (const Command &command : target.commandLog()) {
        out << "command " << letterName(command.letter) << ' ' << command.bytes;
        if (command.letter == 'V')
            out << " mismatches " << command.mismatches;
        out << '\n';
    }
    out << "memory " << hex(target.memory()) << '\n';
    return out.str();
}

namespace {

const char *stateName(const EmulatorSnapshot &snapshot)
{
    if (snapshot.inBootRom)
        return "boot";
    switch (snapshot.state) {
    case CpuState::Running: return "running";
    case CpuState::Waiting: return "waiting";
    case CpuState::Stopped: return "stopped";
    }
    return "?";
}

std::string hex16(unsigned value, int digits)
{
    char text[8];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

}  // namespace

std::string emulatorReportText(const EmulatorSnapshot &snapshot)
{
    std::ostringstream out;
    out << "device " << snapshot.devicePath << '\n';
    out << "variant " << variantName(snapshot.variant) << '\n';

    std::vector<std::uint8_t> received, boot;
    std::vector<std::uint32_t> speeds;
    for (const LineCharacter &character : snapshot.line) {
        if (!character.sampled.received)
            continue;
        received.push_back(character.sampled.value);
        if (character.boot) {
            boot.push_back(character.sampled.value);
            if (std::find(speeds.begin(), speeds.end(), character.baud) == speeds.end())
                speeds.push_back(character.baud);
        }
    }
    out << "received " << snapshot.line.size() << '\n';
    out << "received-bytes " << hex(received) << '\n';
    out << "framing-errors " << snapshot.framingErrors << '\n';
    out << "overruns " << snapshot.overruns << '\n';
    out << "answers " << snapshot.answers << '\n';
    out << "boot " << boot.size();
    for (const std::uint32_t speed : speeds)
        out << ' ' << speed;
    out << '\n';
    out << "boot-bytes " << hex(boot) << '\n';
    out << "breaks " << snapshot.breaks << '\n';
    out << "baud " << hex16(snapshot.baudRegister, 2) << '\n';
    out << "pc " << hex16(snapshot.pc, 4) << ' ' << stateName(snapshot) << '\n';
    out << "illegal-opcodes " << snapshot.illegalOpcodeTraps;
    if (snapshot.illegalOpcodeTraps > 0) {
        const IllegalOpcodeTrap &first = snapshot.firstIllegalOpcode;
        out << ' ' << hex16(first.address, 4) << ' ' << hex16(first.opcode, first.opcode > 0xFF ? 4 : 2);
    }
    out << '\n';
    out << "pins irq " << (snapshot.irqLow ? "low" : "high") << " xirq " << (snapshot.xirqLow ? "low" : "high")
        << '\n';
    char speed[64];
    std::snprintf(speed, sizeof speed, "speed-up %g %.1f%s", snapshot.speedUpAsked, snapshot.speedUpReached,
                  snapshot.flatOut ? " flat-out" : "");
    out << speed << '\n';
    out << "eeprom-short " << snapshot.eepromShortOperations << '\n';
    for (const MemoryRegion &region : snapshot.written)
        out << "written " << hex16(region.start, 4) << ' ' << hex(region.bytes) << '\n';
    return out.str();
}

bool writeFileAtomically(const std::string &path, const std::string &text, std::string *error)
{
    const std::string temporary = path + ".tmp";
    std::FILE *file = std::fopen(temporary.c_str(), "w");
    bool ok = file != nullptr;
    if (ok) {
        ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        ok = std::fflush(file) == 0 && ok;
        ok = std::fclose(file) == 0 && ok;
    }
    ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        if (error)
            *error = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
    }
    return ok;
}

}  // namespace hc11sim
