#pragma once

#include "cli/programfile.h"
#include "loading/job.h"

#include <QList>
#include <QString>
#include <QTemporaryFile>

#include <memory>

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
    // How long one echo may take by default. The slowest echo our loader
    // gives is the last checksum digit of a record written into EEPROM:
    // each byte may need an erase and a programming pass of 10 ms (20 ms
    // for an E clock below 2 MHz), and the F1's record buffer holds 252
    // bytes, so 252 x 2 x 20 ms = 10.1 s at the very worst (5 s with the
    // usual 10 ms). A dead board is noticed after 15 s.
    static constexpr int DefaultEchoTimeoutS = 15;

    QList<Step> steps;   // in the order they run: Initialise, Send, Verify
    QList<PortTarget> ports;
    LineSettings line;
    FlowControl flow = FlowControl::None;
    QString cpu;
    bool ramOnly = false;
    QString filePath;        // absolute: what is sent; "" when only Initialise runs
    QString sourcePath;      // the file as the user named it (filePath unless converted)
    ProgramFile::Format format = ProgramFile::Format::SRecord;
    QList<int> sourceLines;  // a converted file: the original line of each line sent
    std::shared_ptr<QTemporaryFile> converted; // holds filePath for a converted file
    int echoTimeoutMs = DefaultEchoTimeoutS * 1000; // how long one echo may take
    QString bootImageFolder; // where the engine looks up the boot image for the CPU
    QString bootImage;       // --boot-image: this file instead, "" for the lookup
    qint32 bootSpeed = 1200; // --boot-speed: Initialise's speed, one the CPU's boot ROM knows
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
        job.bootSpeed = bootSpeed;
        return job;
    }
};
