#pragma once

#include "serial/flowcontrol.h"
#include "serial/linesettings.h"

#include <QString>
#include <QStringList>

// The program's settings: one typed value, loaded from the store at start-up,
// edited as a copy by the settings dialog, saved by its OK, and read by the
// status bar and by every job on the line.
struct Settings
{
    int port = 1;                         // ComN, counted from 1
    LineSettings line;                    // 9600,n,8,1 until the user stores others
    FlowControl flow = FlowControl::None;
    bool echo = false;                    // the dialog's echo choice; no transfer looks at it
    QString cpu = DefaultCpu;             // chooses the boot image

    static inline const QString DefaultCpu = QStringLiteral("HC11F1");
    static inline const QStringList Cpus = {QStringLiteral("HC11A0"), QStringLiteral("HC11A1"),
                                            QStringLiteral("HC11E9"), QStringLiteral("HC11F1")};
    static constexpr int HighestPort = 255;

    QString portLabel() const { return QStringLiteral("Com%1").arg(port); }

    bool operator==(const Settings &) const = default;
};
