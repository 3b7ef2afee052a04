// <asm/termbits.h> clashes with <termios.h>: this file includes only the
// kernel's view of termios.
#include "tools/hc11sim/linespeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace hc11sim {

std::uint32_t lineSpeed(int fd)
{
    struct termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) != 0)
        return 0;
    return settings.c_ospeed;
}

}  // namespace hc11sim
