#pragma once

#include <QByteArray>
#include <QString>

// The baseline a transfer is measured against: a minimal blocking loop on
// the same kind of line that opens the device, sends the carriage return,
// the command letter "L" and the file, one write() of one byte and one
// read() of its echo per byte, and closes it again: what an echo-paced send
// must do, and nothing more.
// Returns the seconds from the open to the close, or a negative value on
// failure; `steadyPerByte`, when given, receives the seconds per byte from
// the first file byte's echo to the last one's.
double rawEchoLoop(const QString &device, const QByteArray &file, double *steadyPerByte = nullptr);
