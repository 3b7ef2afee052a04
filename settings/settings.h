#pragma once

#include "serial/flowcontrol.h"
#include "serial/linesettings.h"

#include <QString>

// The program's settings: one typed value, loaded from the store at start-up,
// edited as a copy by the settings dialog, saved by its OK, and read by the
// status bar and by every job on the line.
struct Settings
{
    int port = 1;                         // ComN, counted from 1
    LineSettings line;                    // 9600,n,8,1 until the user stores others
    FlowControl flow = FlowControl::None;
    bool echo = false;                    // the dialog's echo choice; no transfer looks at it
    // The CPU's name, which chooses the boot image. The store keeps it as
    // text; the window and the command line, which know the CPUs, resolve
    // it at start-up ("" or an unknown name is the default CPU).
    QString cpu;

    static constexpr int HighestPort = 255;

    QString portLabel() const { return QStringLiteral("Com%1").arg(port); }

    bool operator==(const Settings &) const = default;
};
