#include "tools/hc11sim/sci.h"

#include <utility>

namespace hc11sim {

namespace {

// SCP1:SCP0 select these prescalers; SCR2:SCR0 a further divide by 2^n.
constexpr unsigned kPrescalers[] = {1, 3, 4, 13};

}  // namespace

Sci::Sci(double eClockHz) : eClockHz_(eClockHz)
{
}

std::uint64_t Sci::bitCycles() const
{
    // One bit is 16 receiver sampling clocks.
    return 16ull * kPrescalers[(baud_ >> 4) & 3] * (1ull << (baud_ & 7));
}

double Sci::baud() const
{
    return eClockHz_ / static_cast<double>(bitCycles());
}

std::uint64_t Sci::characterCycles() const
{
    const unsigned bits = (sccr1_ & 0x10) ? 11 : 10;  // M: nine data bits
    return bits * bitCycles();
}

std::uint8_t Sci::peek(Register reg) const
{
    switch (reg) {
    case Baud: return baud_;
    case Sccr1: return sccr1_;
    case Sccr2: return sccr2_;
    case Scsr: return status_;
    case Scdr: return received_;
    }
    return 0xFF;
}

std::uint8_t Sci::read(Register reg)
{
    const std::uint8_t value = peek(reg);
    if (reg == Scsr && (status_ & (RDRF | IDLE | OR | NF | FE)))
        receiveClearArmed_ = true;
    if (reg == Scdr && receiveClearArmed_) {
        status_ &= static_cast<std::uint8_t>(~(RDRF | IDLE | OR | NF | FE));
        receiveClearArmed_ = false;
    }
    return value;
}

void Sci::write(Register reg, std::uint8_t value, std::uint64_t now)
{
    switch (reg) {
    case Baud:
        baud_ = value;
        break;
    case Sccr1:
        sccr1_ = value;
        break;
    case Sccr2: {
        const bool enabling = !(sccr2_ & TE) && (value & TE);
        sccr2_ = value;
        // Enabling the transmitter sends an idle character (a preamble).
        if (enabling && !shiftEnd_) {
            shifting_.reset();
            shiftingBreak_ = false;
            startShifting(now);
        } else if (!shiftEnd_ && (value & (TE | SBK)) == (TE | SBK)) {
            shiftNext(now);
        }
        break;
    }
    case Scsr:
        break;  // read only
    case Scdr:
        if (!(sccr2_ & TE))
            break;
        transmitData_ = value;
        status_ &= static_cast<std::uint8_t>(~(TDRE | TC));
        if (!shiftEnd_)
            shiftNext(now);
        break;
    }
}

void Sci::startShifting(std::uint64_t at)
{
    shiftEnd_ = at + characterCycles();
    shiftBaud_ = baud();
    status_ &= static_cast<std::uint8_t>(~TC);
}

// The transmitter after a frame (or when idle): the data waiting in TDR
// first, then break frames while SBK is set (Reference Manual 9.4.4:
// the break is sent after the character being shifted; with SBK cleared
// the last break frame is followed by at least one high bit).
void Sci::shiftNext(std::uint64_t end)
{
    if (!(sccr2_ & TE)) {
        status_ |= TC;
        return;
    }
    if (!(status_ & TDRE)) {
        shifting_ = transmitData_;
        shiftingBreak_ = false;
        status_ |= TDRE;
        startShifting(end);
    } else if (sccr2_ & SBK) {
        shifting_.reset();
        shiftingBreak_ = true;
        startShifting(end);
    } else {
        status_ |= TC;
    }
}

void Sci::finishFrames(std::uint64_t now)
{
    while (shiftEnd_ && *shiftEnd_ <= now) {
        const std::uint64_t end = *shiftEnd_;
        if (shifting_)
            out_.push_back({Kind::Data, *shifting_, shiftBaud_, end});
        else if (shiftingBreak_)
            out_.push_back({Kind::Break, 0, shiftBaud_, end});
        shiftEnd_.reset();
        shifting_.reset();
        const bool wasBreak = std::exchange(shiftingBreak_, false);
        shiftNext(end);
        if (wasBreak && !shiftingBreak_)
            out_.push_back({Kind::BreakEnd, 0, shiftBaud_, end});
    }
}

std::deque<Sci::Transmitted> Sci::takeTransmitted()
{
    return std::exchange(out_, {});
}

std::optional<std::uint64_t> Sci::nextEvent() const
{
    return shiftEnd_;
}

void Sci::receive(const SampledCharacter &character)
{
    if (!(sccr2_ & RE) || !character.received)
        return;
    if (character.framingError)
        ++framingErrors_;
    if (status_ & RDRF) {
        // The program has not taken the last character: this one is lost.
        status_ |= OR;
        ++overruns_;
        return;
    }
    received_ = character.value;
    status_ |= RDRF;
    if (character.framingError)
        status_ |= FE;
}

bool Sci::interruptPending() const
{
    return ((sccr2_ & TIE) && (status_ & TDRE)) || ((sccr2_ & TCIE) && (status_ & TC))
        || ((sccr2_ & RIE) && (status_ & (RDRF | OR))) || ((sccr2_ & ILIE) && (status_ & IDLE));
}

}  // namespace hc11sim
