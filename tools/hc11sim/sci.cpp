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
            startShifting(now);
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
        if (!shiftEnd_) {
            shifting_ = transmitData_;
            status_ |= TDRE;
            startShifting(now);
        }
        break;
    }
}

void Sci::startShifting(std::uint64_t at)
{
    shiftEnd_ = at + characterCycles();
    shiftBaud_ = baud();
    status_ &= static_cast<std::uint8_t>(~TC);
}

void Sci::advance(std::uint64_t now)
{
    while (shiftEnd_ && *shiftEnd_ <= now) {
        const std::uint64_t end = *shiftEnd_;
        if (shifting_)
            out_.push_back({*shifting_, shiftBaud_, end});
        shiftEnd_.reset();
        shifting_.reset();
        if (!(status_ & TDRE) && (sccr2_ & TE)) {
            shifting_ = transmitData_;
            status_ |= TDRE;
            startShifting(end);
        } else {
            status_ |= TC;
        }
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
