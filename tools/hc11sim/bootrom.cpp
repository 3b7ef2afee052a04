#include "tools/hc11sim/bootrom.h"

#include "tools/hc11sim/linesampling.h"

#include <array>

namespace hc11sim {

namespace {

// AN1060 Table 3, the F1's extra sync characters at E = 2 MHz. The BAUD
// values are not in the documents: they are those giving the rate (SCP
// and SCR), with TCLR as the ROM's first write left it.
constexpr std::array<BootRom::Speed, 3> kF1Speeds {{
    {0xF0, 9600, 0xB0, BootRom::kDelay7812},  // 125000/13 = 9615 baud; 4.9 characters
    {0xFD, 5208, 0x93, BootRom::kDelay1200},  // 125000/24; 17.3 characters
    {0xFD, 3906, 0xA3, BootRom::kDelay1200},  // 125000/32; 13 characters
}};

constexpr double kStartBaud = 2'000'000.0 / (16 * 4 * 4);

void writeToc1(Timer &timer, std::uint16_t value)
{
    timer.write(Timer::Toc1, static_cast<std::uint8_t>(value >> 8));
    timer.write(Timer::Toc1 + 1, static_cast<std::uint8_t>(value));
}

}  // namespace

BootRom::BootRom(std::size_t ramSize, std::uint16_t eepromStart, bool f1Speeds)
    : ramSize_(ramSize), eepromStart_(eepromStart), f1Speeds_(f1Speeds)
{
}

void BootRom::reset(Sci &sci, Timer &timer, std::uint64_t now)
{
    sci.write(Sci::Baud, kBaud, now);
    sci.write(Sci::Sccr2, Sci::TE | Sci::RE, now);
    delay_ = kDelay7812;
    writeToc1(timer, delay_);
    // The break starts once the preamble is out and lasts until RxD goes low.
    sci.write(Sci::Sccr2, Sci::TE | Sci::RE | Sci::SBK, now);
    state_ = State::Break;
    rxLowAt_.reset();
    loaded_ = 0;
    lastCharacter_ = now;
    echoes_.clear();
}

void BootRom::rxLow(std::uint64_t cycle)
{
    if (state_ == State::Break && !rxLowAt_)
        rxLowAt_ = cycle;
}

void BootRom::chooseSpeed(Sci &sci, Timer &timer, std::uint8_t first, std::uint64_t now)
{
    if (first == 0xFF)
        return;  // sent at 7812 baud
    if (f1Speeds_) {
        for (const Speed &speed : kF1Speeds) {
            const SampledCharacter seen = sampleCharacter(speed.sync, speed.hostBaud, kStartBaud);
            if (seen.received && seen.value == first) {
                sci.write(Sci::Baud, speed.baudRegister, now);
                delay_ = speed.delay;
                writeToc1(timer, delay_);
                return;
            }
        }
    }
    sci.write(Sci::Baud, static_cast<std::uint8_t>(sci.peek(Sci::Baud) | kBaud1200Bits), now);
    delay_ = kDelay1200;
    writeToc1(timer, delay_);
}

std::optional<std::uint16_t> BootRom::run(Sci &sci, Timer &timer, std::uint64_t now,
                                          const std::function<void(std::size_t, std::uint8_t)> &store)
{
    if (state_ == State::Done)
        return std::nullopt;
    if (state_ == State::Break) {
        if (!rxLowAt_ || *rxLowAt_ > now)
            return std::nullopt;
        sci.write(Sci::Sccr2, Sci::TE | Sci::RE, now);
        state_ = State::WaitFirst;
    }
    if (!echoes_.empty() && sci.transmitterEmpty()) {
        sci.read(Sci::Scsr);
        sci.write(Sci::Scdr, echoes_.front(), now);
        echoes_.pop_front();
    }
    if (sci.receiverFull()) {
        sci.read(Sci::Scsr);
        const std::uint8_t value = sci.read(Sci::Scdr);
        lastCharacter_ = now;
        if (state_ == State::WaitFirst) {
            if (value == 0x00) {
                state_ = State::Done;
                return eepromStart_;
            }
            chooseSpeed(sci, timer, value, now);
            state_ = State::Loading;
            return std::nullopt;
        }
        store(loaded_++, value);
        echoes_.push_back(value);
        if (sci.transmitterEmpty()) {
            sci.write(Sci::Scdr, echoes_.front(), now);
            echoes_.pop_front();
        }
        if (loaded_ == ramSize_) {
            // The ROM echoes the last character before it jumps.
            if (!echoes_.empty())
                sci.write(Sci::Scdr, echoes_.back(), now);
            echoes_.clear();
            state_ = State::Done;
            return 0x0000;
        }
        return std::nullopt;
    }
    if (state_ == State::Loading && now - lastCharacter_ >= delay_ * kLoopCycles) {
        state_ = State::Done;
        return 0x0000;
    }
    return std::nullopt;
}

}  // namespace hc11sim
