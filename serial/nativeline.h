#pragma once

#include "serial/linesettings.h"

#include <QString>

// The few things the serial control needs from the operating system's
// terminal interface that QSerialPort does not offer. Each takes the native
// handle of an open port.
namespace NativeLine {

// Reads the line settings back from the device and describes the first one
// it did not take ("" when the device runs as asked). Drivers that cannot do
// a setting often ignore it silently; this turns that into a refusal.
QString checkApplied(int fd, const LineSettings &wanted, int handshaking);

// Adds XOn/XOff flow control on top of whatever QSerialPort configured
// (handshaking 3 asks for RTS and XOn/XOff together).
bool addSoftwareFlowControl(int fd);

// Asks a USB-serial driver for low-latency mode (1 ms instead of 16 ms
// latency timer on FTDI adapters). Drivers that refuse are left as they are.
// True when the line runs in low-latency mode afterwards.
bool requestLowLatency(int fd);

// Characters still queued in the driver for transmission; 0 on error.
int outputQueued(int fd);

// Waits up to timeoutMs for the handle to become readable (or to fail, which
// a read then reports). True when it did.
bool waitReadable(int fd, int timeoutMs);

// How a read or write on the non-blocking handle went.
enum class Io { Done, WouldBlock, Failed };

// Reads one character if one is waiting. On failure (the device is gone, or
// the peer closed) `why` describes it.
Io readOne(int fd, char *c, QString *why);

// Writes what the driver takes now of `size` bytes; `written` tells how many.
// A driver that takes none is WouldBlock, not a failure.
Io writeSome(int fd, const char *data, qsizetype size, qsizetype *written, QString *why);

// True when the device behind the handle has hung up or reports an error
// (an unplugged adapter, a closed peer); false while it still works.
bool hasFailed(int fd);

} // namespace NativeLine
