#pragma once

#include "tools/hc11sim/target.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

// What the tests send to a simulated 68HC11 and read back from it, for the
// engine's, the command line's and the window's tests alike.

// A target already in its loader: what most transfer tests talk to. A pause
// of the idle gap ends a command, as a real loader's does; on a busy machine
// the test process can stall for a good part of a second between two bytes,
// which a shorter gap would take for the end of the file.
inline hc11sim::Options answeringLoader()
{
    hc11sim::Options options;
    options.startInLoader = true;
    options.commandIdleGapMs = 1000;
    return options;
}

// The simulator's byte records as bytes.
QByteArray toBytes(const std::vector<std::uint8_t> &bytes);
// Bytes a target received while in a phase, in order.
QByteArray receivedIn(const hc11sim::Target &target, hc11sim::Phase phase);

// A file image with every byte value, of the given length.
QByteArray patternBytes(int length);

// A Motorola S-record file (S1 data records, S9 end record) holding `data`
// from address `address` on, as the assembler writes for the target.
QByteArray sRecordFile(const QByteArray &data, int address = 0x2000);
