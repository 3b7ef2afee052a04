#pragma once

#include <QByteArray>
#include <QString>

// The baseline a transfer is measured against: a minimal blocking loop that
// writes one byte and reads its echo, per byte, on the same kind of line.
// Returns the seconds the file's bytes took, or a negative value on failure.
double rawEchoLoop(const QString &device, const QByteArray &file);

// Writes the whole image with plain write() calls of at most `chunk` bytes
// each (1: a byte per call, as a loop over the bytes does); returns seconds.
double rawWriteLoop(const QString &device, const QByteArray &image, qsizetype chunk);
