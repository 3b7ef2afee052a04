// The emulated 68HC11's speed, as a multiple of real time at its 2 MHz E
// clock, on one core:
//   cpu     a loop of mixed ALU, memory and branch instructions on the chip
//   loader  our E9 loader (firmware/) waiting on the SCI for a character
//   thread  the loop again through the emulator's thread, booted over the
//           pseudo-terminal at 7812 baud, asked to run flat out
// Each counts processor time, not the wall clock (on a shared machine the
// wall clock counts other programs' time too): the best of a few runs of
// about a second.
#include "tools/hc11sim/chip.h"
#include "tools/hc11sim/emulator.h"
#include "tools/hc11sim/linespeed.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace hc11sim;
using Clock = std::chrono::steady_clock;

namespace {

// At $0000; X at $0180, Y counts to $1000 and starts again.
const std::vector<std::uint8_t> kCpuLoop = {
    0xCE, 0x01, 0x80,        // 0000 LDX #$0180
    0x18, 0xCE, 0x00, 0x00,  // 0003 LDY #0
    0x86, 0x05,              // 0007 loop: LDAA #5
    0xAB, 0x00,              // 0009 ADDA 0,X
    0xA7, 0x01,              // 000B STAA 1,X
    0x5C,                    // 000D INCB
    0xD7, 0x40,              // 000E STAB $40
    0x96, 0x40,              // 0010 LDAA $40
    0x84, 0x0F,              // 0012 ANDA #$0F
    0x27, 0x02,              // 0014 BEQ 0018
    0x8B, 0x01,              // 0016 ADDA #1
    0x18, 0x08,              // 0018 INY
    0xC3, 0x00, 0x01,        // 001A ADDD #1
    0x18, 0x8C, 0x10, 0x00,  // 001D CPY #$1000
    0x26, 0xE4,              // 0021 BNE loop
    0x18, 0xCE, 0x00, 0x00,  // 0023 LDY #0
    0x20, 0xDE,              // 0027 BRA loop
};

// The processor time this thread has used: on a shared machine the wall
// clock counts other programs' time too.
double threadSeconds()
{
    timespec t {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs the chip for about `seconds` of processor time; E cycles per
// second / 2 MHz.
double speedOf(Chip &chip, double seconds)
{
    constexpr std::uint64_t kStep = 200'000;
    const double start = threadSeconds();
    const std::uint64_t first = chip.cycles();
    double elapsed = 0;
    do {
        chip.runUntil(chip.cycles() + kStep);
        elapsed = threadSeconds() - start;
    } while (elapsed < seconds);
    return static_cast<double>(chip.cycles() - first) / elapsed / Chip::kEClockHz;
}

double best(const std::function<double()> &run)
{
    double top = 0;
    for (int i = 0; i < 3; ++i)
        top = std::max(top, run());
    return top;
}

double cpuLoop()
{
    Chip chip(Variant::E9);
    chip.load(0x0000, kCpuLoop);
    chip.startAt(0x0000);
    const double speed = speedOf(chip, 1.0);
    if (chip.cpu().illegalOpcodeTraps() != 0 || chip.cpu().regs.pc > 0x0029)
        std::fprintf(stderr, "emulatorbench: the loop went astray\n");
    return speed;
}

double loaderWaiting(const std::vector<std::uint8_t> &loader)
{
    Chip chip(Variant::E9);
    chip.load(0x0000, loader);
    chip.startAt(0x0000);
    chip.runUntil(100'000);  // its set-up, then the wait for a character
    const std::uint16_t waitingAt = chip.cpu().regs.pc;
    const double speed = speedOf(chip, 1.0);
    if (chip.cpu().illegalOpcodeTraps() != 0 || chip.cpu().state() != CpuState::Running
        || std::abs(chip.cpu().regs.pc - waitingAt) > 8)
        std::fprintf(stderr, "emulatorbench: the loader is not waiting on the SCI (pc $%04x)\n", chip.cpu().regs.pc);
    return speed;
}

double throughTheThread()
{
    EmulatorOptions options;
    options.speedUp = 1e6;
    Emulator emulator(options);
    if (!emulator.start())
        return 0;
    const int fd = ::open(emulator.devicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || !setLineSpeed(fd, 7812))
        return 0;
    std::vector<std::uint8_t> image {0xFF};
    image.insert(image.end(), kCpuLoop.begin(), kCpuLoop.end());
    [[maybe_unused]] const ssize_t n = ::write(fd, image.data(), image.size());
    emulator.waitFor([&] { return !emulator.snapshot().inBootRom; }, 10'000);
    // E cycles per second of the process's processor time (this thread
    // only sleeps meanwhile), the best of four windows.
    const auto cycles = [&] {
        std::uint64_t n = 0;
        emulator.inspect([&](const Chip &chip) { n = chip.cycles(); });
        return n;
    };
    const auto processSeconds = [] {
        timespec t {};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
    };
    double top = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t firstCycles = cycles();
        const double firstSeconds = processSeconds();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double used = processSeconds() - firstSeconds;
        top = std::max(top, static_cast<double>(cycles() - firstCycles) / used / Chip::kEClockHz);
    }
    emulator.stop();
    ::close(fd);
    return top;
}

}  // namespace

int main()
{
    // The boot image: $FF, then the program for RAM from $0000.
    std::ifstream file(FIRMWARE_E9, std::ios::binary);
    std::vector<std::uint8_t> loader {std::istreambuf_iterator<char>(file), {}};
    if (!loader.empty() && loader.front() == 0xFF)
        loader.erase(loader.begin());
    std::printf("emulator: cpu loop %.0fx real time (E clock 2 MHz, one core)\n", best(cpuLoop));
    if (loader.empty())
        std::printf("emulator: loader waiting: no %s\n", FIRMWARE_E9);
    else
        std::printf("emulator: loader waiting on the SCI %.0fx real time\n", best([&] { return loaderWaiting(loader); }));
    std::printf("emulator: cpu loop through the emulator's thread, flat out %.0fx real time\n", throughTheThread());
    return 0;
}
