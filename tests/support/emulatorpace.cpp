#include "tests/support/emulatorpace.h"

#include "tools/hc11sim/chip.h"

#include <QElapsedTimer>
#include <QtGlobal>

#include <cstdint>

double emulatorSpeedUp(double ceiling)
{
    static const double managed = [] {
        hc11sim::Chip chip(hc11sim::Variant::E9);
        chip.load(0x0000, {0x20, 0xFE}); // BRA *
        chip.startAt(0x0000);
        constexpr std::uint64_t cycles = 1'000'000;
        QElapsedTimer timer;
        timer.start();
        chip.runUntil(cycles);
        const double seconds = qMax<qint64>(1, timer.nsecsElapsed()) / 1e9;
        return cycles / seconds / hc11sim::Chip::kEClockHz;
    }();
    return qBound(0.25, managed / 3.0, ceiling);
}
