// The 68HC11 side of the conversation, without any I/O: the boot ROM
// (bootstrap state) and the loader (carriage return, command letter, L/V),
// with the faults of Options. Fed byte by byte with the time of arrival; says
// what to answer. Not thread-safe (Target guards it).
#pragma once

#include "tools/hc11sim/options.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hc11sim {

class Protocol {
public:
    using Clock = std::chrono::steady_clock;

    struct Reaction {
        std::vector<std::uint8_t> answer;  // characters to send, in order
        bool hangUp = false;               // hang up now (nothing is answered)
    };

    explicit Protocol(Options options);

    // A byte arrived at `now` while the line ran at `baud`.
    Reaction receive(std::uint8_t byte, std::uint32_t baud, Clock::time_point now);

    // Nothing arrived up to `now`: ends the boot stream or the current
    // command when its idle gap has passed. Returns the event, if one.
    std::optional<Event> idle(Clock::time_point now);

    // When idle() may next have something to do (none: nothing pending).
    std::optional<Clock::time_point> deadline() const;

    // Back to the start state with nothing recorded, as a freshly powered
    // target. A hangUpAt fault that fired stays disarmed.
    void reset();

    Phase phase() const { return phase_; }
    const std::vector<ReceivedByte> &received() const { return received_; }
    const std::vector<std::uint8_t> &bootImage() const { return bootImage_; }
    const std::vector<std::uint32_t> &bootSpeeds() const { return bootSpeeds_; }
    const std::vector<std::uint8_t> &memory() const { return memory_; }
    const std::vector<Command> &commands() const { return commands_; }

private:
    void answer(Reaction &reaction, std::uint8_t byte) const;
    Reaction receiveFileByte(std::uint8_t byte);
    void sendUnsolicitedIfDue(Reaction &reaction, std::size_t index) const;

    const Options options_;
    bool hangUpArmed_;

    Phase phase_ = Phase::Boot;
    bool silent_ = false;
    std::size_t fileIndex_ = 0;  // file bytes of the current L/V command so far
    Clock::time_point lastByte_ {};
    // The start of the file line being received (S-record type), and whether
    // a command ended at an S-record end line and still has to be reported.
    std::string lineStart_;
    bool finishPending_ = false;

    std::vector<ReceivedByte> received_;
    std::vector<std::uint8_t> bootImage_;
    std::vector<std::uint32_t> bootSpeeds_;
    std::vector<std::uint8_t> memory_;
    std::vector<Command> commands_;
};

}  // namespace hc11sim
