#include "tools/hc11sim/protocol.h"

namespace hc11sim {

namespace {
constexpr std::uint8_t kCarriageReturn = 13;
}

Protocol::Protocol(Options options)
    : options_(std::move(options)), hangUpArmed_(options_.hangUpAt.has_value())
{
    reset();
}

void Protocol::reset()
{
    phase_ = options_.startInLoader ? Phase::WaitCr : Phase::Boot;
    silent_ = options_.silentAfter == std::size_t {0};
    fileIndex_ = 0;
    lastByte_ = {};
    lineStart_.clear();
    finishPending_ = false;
    received_.clear();
    bootImage_.clear();
    bootSpeeds_.clear();
    memory_.clear();
    commands_.clear();
}

void Protocol::answer(Reaction &reaction, std::uint8_t byte) const
{
    if (!silent_)
        reaction.answer.push_back(byte);
}

void Protocol::sendUnsolicitedIfDue(Reaction &reaction, std::size_t index) const
{
    if (options_.unsolicitedAfter == index)
        for (const char c : options_.unsolicitedText)
            answer(reaction, static_cast<std::uint8_t>(c));
}

Protocol::Reaction Protocol::receive(std::uint8_t byte, std::uint32_t baud,
                                     Clock::time_point now)
{
    lastByte_ = now;
    received_.push_back({byte, baud, phase_});
    Reaction reaction;
    switch (phase_) {
    case Phase::Boot:
        // The boot ROM echoes every byte it takes into RAM; the leading
        // byte only sets its speed and gets no answer.
        if (!bootImage_.empty())
            answer(reaction, byte);
        bootImage_.push_back(byte);
        bootSpeeds_.push_back(baud);
        break;
    case Phase::WaitCr:
        if (byte == kCarriageReturn) {
            answer(reaction, byte);
            phase_ = Phase::Command;
        }
        break;
    case Phase::Command:
        commands_.push_back({static_cast<char>(byte), 0, 0});
        answer(reaction, byte);
        fileIndex_ = 0;
        lineStart_.clear();
        if (byte == 'L') {
            memory_.clear();  // a fresh memory image
            phase_ = Phase::Load;
        } else if (byte == 'V') {
            phase_ = Phase::Verify;
        } else {
            phase_ = Phase::Ignored;
            break;
        }
        sendUnsolicitedIfDue(reaction, 0);
        break;
    case Phase::Load:
    case Phase::Verify:
        return receiveFileByte(byte);
    case Phase::Ignored:
        ++commands_.back().bytes;
        break;
    }
    return reaction;
}

Protocol::Reaction Protocol::receiveFileByte(std::uint8_t byte)
{
    Reaction reaction;
    Command &command = commands_.back();
    ++command.bytes;
    const std::size_t index = ++fileIndex_;
    if (hangUpArmed_ && options_.hangUpAt == index) {
        hangUpArmed_ = false;
        reaction.hangUp = true;
        return reaction;
    }

    std::uint8_t reply = byte;
    if (phase_ == Phase::Load) {
        memory_.push_back(byte);
    } else {
        reply = index <= memory_.size() ? memory_[index - 1] : 0xFF;
        if (byte != reply)
            ++command.mismatches;
    }
    if (options_.corruptEchoAt == index)
        reply ^= 0xFF;
    answer(reaction, reply);
    sendUnsolicitedIfDue(reaction, index);
    if (options_.silentAfter == index)
        silent_ = true;

    // The loader knows an S-record file is complete once its end record
    // (S7, S8 or S9) has been taken up to its line feed: the command ends
    // without an idle gap.
    if (byte == '\n') {
        if (lineStart_ == "S7" || lineStart_ == "S8" || lineStart_ == "S9") {
            phase_ = Phase::WaitCr;
            finishPending_ = true;
        }
        lineStart_.clear();
    } else if (byte != '\r' && lineStart_.size() < 2) {
        lineStart_.push_back(static_cast<char>(byte));
    }
    return reaction;
}

std::optional<Event> Protocol::idle(Clock::time_point now)
{
    if (finishPending_) {
        finishPending_ = false;
        return Event::CommandFinished;
    }
    const std::optional<Clock::time_point> due = deadline();
    if (!due || now < *due)
        return std::nullopt;
    if (phase_ == Phase::Boot) {
        phase_ = Phase::WaitCr;
        return Event::BootFinished;
    }
    // A carriage return without a command letter just lapses.
    const bool hadCommand = phase_ != Phase::Command;
    phase_ = Phase::WaitCr;
    if (hadCommand)
        return Event::CommandFinished;
    return std::nullopt;
}

std::optional<Protocol::Clock::time_point> Protocol::deadline() const
{
    using std::chrono::milliseconds;
    if (finishPending_)
        return lastByte_;
    switch (phase_) {
    case Phase::Boot:
        if (bootImage_.empty())
            return std::nullopt;
        return lastByte_ + milliseconds(options_.bootIdleGapMs);
    case Phase::WaitCr:
        return std::nullopt;
    case Phase::Command:
    case Phase::Load:
    case Phase::Verify:
    case Phase::Ignored:
        return lastByte_ + milliseconds(options_.commandIdleGapMs);
    }
    return std::nullopt;
}

}  // namespace hc11sim
