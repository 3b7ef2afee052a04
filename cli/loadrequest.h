#pragma once

#include "loading/job.h"

#include <QList>
#include <QString>

// One port of a load: the name the user gave and the device behind it.
struct PortTarget
{
    QString label;  // "Com1", or the device path as given
    QString device; // "/dev/ttyUSB0"
};

// Everything a command line asks for, checked and complete: the steps, the
// ports they run on, and the job settings every port shares.
struct LoadRequest
{
    QList<Step> steps;   // in the order they run: Initialise, Send, Verify
    QList<PortTarget> ports;
    LineSettings line;
    FlowControl flow = FlowControl::None;
    QString cpu;
    bool ramOnly = false;
    QString filePath;        // absolute; "" when only Initialise runs
    QString bootImageFolder; // where the engine looks up the boot image for the CPU
    QString bootImage;       // --boot-image: this file instead, "" for the lookup
    bool json = false;

    // The engine's job for one step on one port, filled as the window fills
    // its jobs.
    Job jobFor(const PortTarget &port, Step step) const
    {
        Job job;
        job.steps = {step};
        job.portLabel = port.label;
        job.device = port.device;
        job.line = line;
        job.flow = flow;
        job.filePath = filePath;
        job.ramOnly = ramOnly;
        job.cpu = cpu;
        job.bootImageFolder = bootImageFolder;
        job.bootImage = bootImage;
        return job;
    }
};
