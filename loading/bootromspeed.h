#pragma once

#include <QList>
#include <QString>

#include <optional>

// The speeds a 68HC11 boot ROM downloads at, and the first character of the
// boot image that chooses each one. The boot ROM starts its SCI at 7812 baud
// (E clock 2 MHz) and judges the first character it receives: a $FF read at
// 7812 keeps that speed; a $FF sent at 1200 baud reads as something else and
// switches it to 1200. The F1's boot ROM knows a third choice, $F0 sent at
// 9600 baud. (Motorola AN1060, "M68HC11 Bootstrap Mode": "Automatic
// Selection of Baud Rate" and Table 3 in "Boot ROM Variations".)
//
// The speeds hold for an E clock of 2 MHz (8 MHz crystal), which the boot
// images are built for; a board on another crystal scales them all.
namespace BootRomSpeed {

// The speed Initialise uses unless asked otherwise: every boot ROM takes it.
constexpr qint32 Standard = 1200;

// The first character of the image that makes the boot ROM of `cpu` take the
// rest at `speed`, or nullopt when that ROM has no such speed.
std::optional<char> syncFor(const QString &cpu, qint32 speed);

// The speeds the boot ROM of `cpu` downloads at, slowest first.
QList<qint32> speedsFor(const QString &cpu);

// The fastest of them.
qint32 fastestFor(const QString &cpu);

} // namespace BootRomSpeed
