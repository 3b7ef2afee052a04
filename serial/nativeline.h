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
void requestLowLatency(int fd);

// Characters still queued in the driver for transmission; 0 on error.
int outputQueued(int fd);

} // namespace NativeLine
