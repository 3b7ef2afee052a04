// hc11sim: a simulated 68HC11 on a pseudo-terminal, for working without a
// board. See usage() below.
//
// Standard output carries only device paths: the first line is the device
// the host should open, and after every reconnection the path again (the
// same one with --link). Human messages go to standard error.
//
// Report format (--report FILE; FILE is rewritten atomically, via FILE.tmp
// and rename(), at start, after each finished boot stream, after each
// finished command, at a hang-up, after a reconnection and at exit).
// One fact per line, "key value...", numbers in decimal, byte strings in
// lowercase hex without separators (empty when there are none):
//   device <path>             what the host should open
//   hangups <n>               hang-ups so far
//   received <n>              bytes received since the (re)connection
//   answers <n>               characters sent to the host (echoes + unsolicited)
//   boot <count> <speed>...   boot bytes taken, then each distinct line speed
//                             (baud) they came at, in order of first use
//   boot-bytes <hex>          the boot image
//   command <letter> <count> [mismatches <n>]
//                             one line per command, in order: the letter
//                             (0xNN if not printable), the bytes after it;
//                             for V, how many differed from memory
//   memory <hex>              what the last L stored
// After a reconnection the target is a fresh one: everything but "hangups"
// starts again from nothing.
//
// With --emulate E9|F1 an emulated chip sits behind the pseudo-terminal
// instead: the boot ROM's download, then the downloaded program on the CPU,
// in real time. Its report (rewritten at most every 100 ms while things
// change, when the boot ROM hands over, and at exit) holds, numbers in
// decimal, addresses in hex:
//   device <path>
//   variant <E9|F1>
//   received <n>              characters the host sent
//   received-bytes <hex>      what the chip's SCI read (garbage for a
//                             character sent at another speed)
//   framing-errors <n>        characters whose stop bit read as 0
//   overruns <n>              characters lost: the last one was not read yet
//   answers <n>               characters sent to the host
//   boot <count> <speed>...   characters the boot ROM took ($FF included),
//                             then each distinct host speed they came at
//   boot-bytes <hex>          those characters
//   breaks <n>                breaks the host saw (the boot ROM sends one at
//                             reset; a host sees it as a $00)
//   baud <hex>                the SCI's BAUD register ($a2: 7812 baud, $b3:
//                             1200 baud, as the boot ROM chose)
//   pc <hex> <state>          state: boot (the boot ROM is loading),
//                             running, waiting (WAI) or stopped (STOP)
//   illegal-opcodes <n> [<address> <opcode>]
//                             illegal opcode traps taken, and the last one
//   pins irq <high|low> xirq <high|low>
//   speed-up <asked> <reached> [flat-out]
//                             the emulated clock's speed-up asked for and
//                             reached; flat-out when this machine could not
//                             keep up and the chip runs as fast as it can
//   eeprom-short <n>          EEPROM operations ended before 10 ms were up
//   written <start> <hex>     one line per contiguous region of memory the
//                             program wrote (RAM, external RAM, EEPROM), with
//                             what it holds now

#include "tools/hc11sim/emulator.h"
#include "tools/hc11sim/report.h"
#include "tools/hc11sim/target.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

using namespace hc11sim;
using Clock = std::chrono::steady_clock;

constexpr auto kReconnectDelay = std::chrono::seconds(1);

void usage(std::FILE *out)
{
    std::fputs(
        "usage: hc11sim [options]\n"
        "A simulated 68HC11 target on a pseudo-terminal. Prints the device to open\n"
        "on the first line of standard output, then runs until SIGINT/SIGTERM.\n"
        "It echoes boot bytes like the boot ROM; after an idle gap it is the\n"
        "loader: carriage return, then a command letter, L (load: echo and store)\n"
        "or V (verify: answer each byte with the stored one).\n"
        "\n"
        "  --link PATH            keep a symbolic link PATH to the device (moves at reconnection)\n"
        "  --loader               start in the loader, skipping the bootstrap\n"
        "  --pace BAUD            answer at the pace of a real line of BAUD baud\n"
        "  --boot-gap MS          idle gap ending the boot stream (default 100)\n"
        "  --command-gap MS       idle gap ending a command (default 200)\n"
        "  --report FILE          keep a report of what the target received in FILE\n"
        "Faults (K counts the file bytes after the command letter, from 1):\n"
        "  --corrupt K            answer byte K wrongly (XOR 0xFF)\n"
        "  --silent-after K       answer nothing after byte K (0: nothing at all)\n"
        "  --unsolicited-after K  send extra text after answering byte K (0: after the letter)\n"
        "  --unsolicited-text T   the extra text (default \"?!\")\n"
        "  --hangup-at K          hang up when byte K arrives (once); back after 1 s\n"
        "  -h, --help             this text\n"
        "\n"
        "Report format: one fact per line, numbers in decimal, bytes in hex:\n"
        "  device <path>\n"
        "  hangups <n>\n"
        "  received <n>\n"
        "  answers <n>\n"
        "  boot <count> <distinct speeds in baud...>\n"
        "  boot-bytes <hex>\n"
        "  command <letter> <count> [mismatches <n>]   (one per command; mismatches for V)\n"
        "  memory <hex>                                (what the last L stored)\n"
        "It is rewritten (atomically) after each boot stream and command, and at exit.\n"
        "\n"
        "Emulated chip:\n"
        "  --emulate E9|F1        an emulated MC68HC11E9 (also for A1) or F1 in bootstrap mode\n"
        "                         instead of the simulated target. Its boot ROM sends a break,\n"
        "                         then takes the first character at 7812 baud: $00 jumps to\n"
        "                         the EEPROM, $FF keeps 7812, anything else ($FF at 1200)\n"
        "                         switches to 1200; on the F1 also $F0 at 9600 and $FD at\n"
        "                         5208 or 3906. It stores and echoes the image and starts it\n"
        "                         at $0000 when RAM is full or the line is idle for 4\n"
        "                         characters; the CPU then runs it (E clock 2 MHz, in real\n"
        "                         time). A character sent at a speed other than the SCI's\n"
        "                         arrives as garbage. Memory: E9 RAM $0000-$01FF, EEPROM\n"
        "                         $B600-$B7FF; F1 RAM $0000-$03FF, EEPROM $FE00-$FFFF;\n"
        "                         registers at $1000; external RAM $8000-$FFFF where nothing\n"
        "                         on-chip is. BPROT protects the EEPROM after reset.\n"
        "  --speed-up N           run the emulated clock N times faster than real time; past\n"
        "                         what this machine manages, flat out (the speed reached is\n"
        "                         on standard error and in the report)\n"
        "  --pins-from-stdin      take pin commands, one a line, on standard input:\n"
        "                         irq low|high, xirq low|high, reset\n"
        "  --link, --report       as above; the other options do not apply\n"
        "Its report: device, variant, received <n>, received-bytes <hex>,\n"
        "framing-errors <n>, overruns <n>, answers <n>, boot <count> <speeds...>,\n"
        "boot-bytes <hex>, breaks <n>, baud <hex>, pc <hex> boot|running|waiting|stopped,\n"
        "illegal-opcodes <n> [<address> <opcode>], pins irq <level> xirq <level>,\n"
        "speed-up <asked> <reached> [flat-out], eeprom-short <n>, and one\n"
        "\"written <start> <hex>\" per region the program wrote (addresses in hex).\n"
        "Rewritten while things change (at most every 100 ms) and at exit.\n",
        out);
}

struct Arguments {
    Options options;
    std::string reportPath;
    std::optional<Variant> emulate;
    double speedUp = 1.0;
    bool pinsFromStdin = false;
    bool targetOptionGiven = false;  // one that only the simulated target takes
};

std::optional<std::size_t> parseNumber(std::string_view text)
{
    std::size_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// Returns nullopt (having said why) if the command line is wrong; exits on --help.
std::optional<Arguments> parseArguments(int argc, char **argv)
{
    Arguments arguments;
    Options &options = arguments.options;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        std::optional<std::string> inlineValue;
        if (const auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
            inlineValue = name.substr(equals + 1);
            name.resize(equals);
        }
        if (name == "-h" || name == "--help") {
            usage(stdout);
            std::exit(0);
        }
        if (name == "--pins-from-stdin") {
            arguments.pinsFromStdin = true;
            continue;
        }
        if (name == "--loader") {
            options.startInLoader = true;
            arguments.targetOptionGiven = true;
            continue;
        }
        std::string value;
        if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            std::fprintf(stderr, "hc11sim: %s needs a value\n", name.c_str());
            return std::nullopt;
        }
        if (name == "--link") {
            options.linkPath = value;
            continue;
        }
        if (name == "--report") {
            arguments.reportPath = value;
            continue;
        }
        if (name == "--emulate") {
            arguments.emulate = parseVariant(value);
            if (!arguments.emulate) {
                std::fprintf(stderr, "hc11sim: --emulate takes E9 or F1, not \"%s\"\n", value.c_str());
                return std::nullopt;
            }
            continue;
        }
        if (name == "--unsolicited-text") {
            arguments.targetOptionGiven = true;
            options.unsolicitedText = value;
            continue;
        }
        const std::optional<std::size_t> number = parseNumber(value);
        if (!number) {
            std::fprintf(stderr, "hc11sim: %s needs a number, not \"%s\"\n", name.c_str(), value.c_str());
            return std::nullopt;
        }
        const int small = static_cast<int>(std::min<std::size_t>(*number, 1'000'000'000));
        if (name == "--speed-up") {
            if (*number < 1 || *number > 1'000'000) {
                std::fprintf(stderr, "hc11sim: --speed-up takes 1 to 1000000\n");
                return std::nullopt;
            }
            arguments.speedUp = static_cast<double>(*number);
            continue;
        }
        arguments.targetOptionGiven = true;
        if (name == "--pace")
            options.paceBaud = small;
        else if (name == "--boot-gap")
            options.bootIdleGapMs = small;
        else if (name == "--command-gap")
            options.commandIdleGapMs = small;
        else if (name == "--corrupt")
            options.corruptEchoAt = number;
        else if (name == "--silent-after")
            options.silentAfter = number;
        else if (name == "--unsolicited-after")
            options.unsolicitedAfter = number;
        else if (name == "--hangup-at")
            options.hangUpAt = number;
        else {
            std::fprintf(stderr, "hc11sim: unknown option %s\n", name.c_str());
            return std::nullopt;
        }
    }
    if (arguments.emulate && arguments.targetOptionGiven) {
        std::fprintf(stderr, "hc11sim: with --emulate only --link, --report, --speed-up and --pins-from-stdin apply\n");
        return std::nullopt;
    }
    if (!arguments.emulate && arguments.pinsFromStdin) {
        std::fprintf(stderr, "hc11sim: --pins-from-stdin needs --emulate\n");
        return std::nullopt;
    }
    return arguments;
}

void announce(const Target &target)
{
    std::printf("%s\n", target.devicePath().c_str());
    std::fflush(stdout);
    std::fprintf(stderr,
                 "hc11sim: simulated 68HC11 on %s\n"
                 "Point Com1 at it: add  [Ports] Com1=%s  to ~/.config/Varnel.conf\n",
                 target.slavePath().c_str(), target.devicePath().c_str());
}

void writeReport(const Target &target, const std::string &path)
{
    if (path.empty())
        return;
    std::string error;
    if (!writeFileAtomically(path, reportText(target), &error))
        std::fprintf(stderr, "hc11sim: %s\n", error.c_str());
}

// One pin command from standard input ("irq low", "xirq high", "reset").
bool applyPinCommand(Emulator &emulator, std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.remove_suffix(1);
    if (line == "reset") {
        emulator.reset();
        return true;
    }
    const auto space = line.find(' ');
    if (space == std::string_view::npos)
        return line.empty();
    const std::string_view pin = line.substr(0, space), level = line.substr(space + 1);
    if ((pin != "irq" && pin != "xirq") || (level != "low" && level != "high"))
        return false;
    emulator.setPin(pin == "irq" ? Pin::Irq : Pin::Xirq, level == "low");
    return true;
}

// The emulated chip until SIGINT/SIGTERM; the report follows it.
int runEmulator(const Arguments &arguments, int signalFd, const int eventPipe[2])
{
    EmulatorOptions options;
    options.variant = *arguments.emulate;
    options.speedUp = arguments.speedUp;
    options.linkPath = arguments.options.linkPath;
    Emulator emulator(options);
    emulator.setEventHandler([writeEnd = eventPipe[1]] {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(writeEnd, &byte, 1);
    });
    std::string error;
    if (!emulator.start(&error)) {
        std::fprintf(stderr, "hc11sim: %s\n", error.c_str());
        return 1;
    }
    bool saidFlatOut = false;
    const auto report = [&] {
        const EmulatorSnapshot snapshot = emulator.snapshot();
        if (snapshot.flatOut && !saidFlatOut) {
            std::fprintf(stderr, "hc11sim: this machine runs the chip at %.1f times real time, not %g: flat out\n",
                         snapshot.speedUpReached, snapshot.speedUpAsked);
            saidFlatOut = true;
        }
        if (arguments.reportPath.empty())
            return;
        if (!writeFileAtomically(arguments.reportPath, emulatorReportText(snapshot), &error))
            std::fprintf(stderr, "hc11sim: %s\n", error.c_str());
    };
    std::printf("%s\n", emulator.devicePath().c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "hc11sim: emulated MC68HC11%s in bootstrap mode on %s\n",
                 variantName(options.variant), emulator.slavePath().c_str());
    report();
    int pinFd = arguments.pinsFromStdin ? STDIN_FILENO : -1;
    std::string pinInput;
    for (;;) {
        pollfd fds[3] = {{signalFd, POLLIN, 0}, {eventPipe[0], POLLIN, 0}, {pinFd, POLLIN, 0}};
        if (::poll(fds, pinFd >= 0 ? 3 : 2, -1) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN)
            break;
        if (pinFd >= 0 && fds[2].revents) {
            char buffer[256];
            const ssize_t n = ::read(pinFd, buffer, sizeof buffer);
            if (n <= 0 && !(n < 0 && (errno == EINTR || errno == EAGAIN))) {
                pinFd = -1;  // standard input closed: the pins stay as they are
            } else if (n > 0) {
                pinInput.append(buffer, static_cast<std::size_t>(n));
                for (auto end = pinInput.find('\n'); end != std::string::npos; end = pinInput.find('\n')) {
                    const std::string line = pinInput.substr(0, end);
                    pinInput.erase(0, end + 1);
                    if (!applyPinCommand(emulator, line))
                        std::fprintf(stderr, "hc11sim: unknown pin command \"%s\"\n", line.c_str());
                }
            }
        }
        char events[64];
        while (::read(eventPipe[0], events, sizeof events) > 0) {
        }
        report();
    }
    emulator.stop();
    report();
    const EmulatorSnapshot last = emulator.snapshot();
    if (last.speedUpAsked > 1 || last.flatOut)
        std::fprintf(stderr, "hc11sim: speed-up asked %g, reached %.1f\n", last.speedUpAsked, last.speedUpReached);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    const std::optional<Arguments> arguments = parseArguments(argc, argv);
    if (!arguments) {
        usage(stderr);
        return 2;
    }

    // Blocked before the target's thread exists, so that every thread has
    // them blocked and they arrive only through the signalfd.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    const int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    int eventPipe[2];
    if (signalFd < 0 || ::pipe2(eventPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "hc11sim: %s\n", std::strerror(errno));
        return 1;
    }

    if (arguments->emulate)
        return runEmulator(*arguments, signalFd, eventPipe);

    Target target(arguments->options);
    target.setEventHandler([writeEnd = eventPipe[1]](Event event) {
        const auto byte = static_cast<char>(event);
        [[maybe_unused]] const ssize_t n = ::write(writeEnd, &byte, 1);
    });
    std::string error;
    if (!target.start(&error)) {
        std::fprintf(stderr, "hc11sim: %s\n", error.c_str());
        return 1;
    }
    announce(target);
    writeReport(target, arguments->reportPath);

    // After a hang-up: when to plug the target in again.
    bool reconnecting = false;
    Clock::time_point reconnectAt {};
    for (;;) {
        int timeoutMs = -1;
        if (reconnecting) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(reconnectAt - Clock::now());
            timeoutMs = static_cast<int>(std::max<long long>(wait.count(), 0));
        }
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {eventPipe[0], POLLIN, 0}};
        if (::poll(fds, 2, timeoutMs) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN)
            break;
        char events[64];
        ssize_t n;
        while ((n = ::read(eventPipe[0], events, sizeof events)) > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                if (static_cast<Event>(events[i]) == Event::HungUp) {
                    std::fprintf(stderr, "hc11sim: hung up; back in 1 s\n");
                    reconnecting = true;
                    reconnectAt = Clock::now() + kReconnectDelay;
                }
            }
            writeReport(target, arguments->reportPath);
        }
        if (reconnecting && Clock::now() >= reconnectAt) {
            if (target.reconnect(&error)) {
                reconnecting = false;
                announce(target);
                writeReport(target, arguments->reportPath);
            } else {
                std::fprintf(stderr, "hc11sim: reconnect failed: %s; trying again\n", error.c_str());
                reconnectAt = Clock::now() + kReconnectDelay;
            }
        }
    }

    target.stop();
    writeReport(target, arguments->reportPath);
    return 0;
}
