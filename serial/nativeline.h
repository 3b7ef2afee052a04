#pragma once

#include "serial/flowcontrol.h"
#include "serial/linesettings.h"

#include <QString>

// The few things the serial line needs from the operating system's terminal
// interface that QSerialPort does not offer. Each takes the native handle of
// an open port.
namespace NativeLine {

// Reads the line settings back from the device and describes the first one
// it did not take ("" when the device runs as asked). Drivers that cannot do
// a setting often ignore it silently; this turns that into a refusal.
QString checkApplied(int fd, const LineSettings &wanted, FlowControl flow);

// Adds XOn/XOff flow control on top of whatever QSerialPort configured
// (RTS/CTS and XOn/XOff together).
bool addSoftwareFlowControl(int fd);

// Asks a USB-serial driver for low-latency mode (1 ms instead of 16 ms
// latency timer on FTDI adapters). Drivers that refuse are left as they are.
// True when the line runs in low-latency mode afterwards.
bool requestLowLatency(int fd);

// Characters still queued in the driver for transmission; 0 on error.
int outputQueued(int fd);

// The driver's own drain (tcdrain): returns once the driver reports every
// queued character sent, its hardware FIFO and an adapter's buffer included.
// Callers let the queue empty first, so this waits for a FIFO at most.
bool drain(int fd);

// Throws away output the driver has not sent yet.
void discardOutput(int fd);

// How reads and writes on the handle behave.
enum class Pacing {
    // Blocking: a read waits up to one slice (ReadSliceMs) for a character.
    // One write and one read per echoed byte, no polling.
    Echo,
    // Non-blocking: reads and writes take what is there; wait with
    // waitReady().
    Stream,
};
constexpr int ReadSliceMs = 100;

bool setPacing(int fd, Pacing pacing);

// Waits up to timeoutMs until the handle is readable (`read`) or writable
// (`write`); true when it is (or has failed, which the next call reports).
bool waitReady(int fd, bool read, bool write, int timeoutMs);

// How a read or write went.
enum class Io {
    Done,
    WouldBlock, // a non-blocking call found no data or no room
    Empty,      // a read got nothing: its slice ran out, or the line hung up (see failure())
    Failed,
};

// Reads one character. With Echo pacing it waits at most one slice. On
// failure (the device is gone, or the peer closed) `why` describes it.
Io readOne(int fd, char *c, QString *why);

// Writes what the driver takes now of `size` bytes; `written` tells how many.
// A driver that takes none is WouldBlock, not a failure.
Io writeSome(int fd, const char *data, qsizetype size, qsizetype *written, QString *why);

// Why the device behind the handle no longer works (it hung up, an adapter
// was unplugged, the peer closed), or "" while it works.
QString failure(int fd);

} // namespace NativeLine
