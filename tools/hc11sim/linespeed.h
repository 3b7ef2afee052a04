// Reading the line speed the host set on a serial device.
#pragma once

#include <cstdint>

namespace hc11sim {

// The output speed in force on the terminal `fd`, in baud, custom speeds
// included (TCGETS2). On a pseudo-terminal master Linux reports the slave's
// settings, i.e. what the host set. 0 if it cannot be read.
std::uint32_t lineSpeed(int fd);

// Sets the terminal `fd` raw at `baud` (any rate, e.g. the boot ROM's 7812,
// through TCSETS2 and BOTHER). For hosts on the emulated line.
bool setLineSpeed(int fd, std::uint32_t baud);

}  // namespace hc11sim
