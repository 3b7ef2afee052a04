#pragma once

#include <QString>

// The values every window of the program shares. They start empty or 0 and
// live for the whole run.
struct ProgramValues
{
    int PortOnline = 0;     // 1 while the port service has the port open
    QString CpuType;        // CPU variant that chooses the boot image
    QString SavedSpeed;     // the user's speed while initialising at 1200
    bool EchoOn = false;    // the settings dialog's echo choice
};

inline ProgramValues varnelglob;
