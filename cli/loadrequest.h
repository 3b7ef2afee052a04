#pragma once

#include "cli/programfile.h"
#include "loading/boardtask.h"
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
// One step of a load: an engine job (Initialise, Send, Verify) or a board
// task (reset, read, run, terminal).
struct PlannedStep
{
    bool onEngine = true;
    Step step = Step::Send;
    BoardTask::Kind task = BoardTask::Kind::Read;

    // The step's name in the JSON document: init, send, verify, reset, read, run, terminal.
    QString key() const
    {
        if (!onEngine)
            return BoardTask::name(task).toLower();
        switch (step) {
        case Step::Initialise: return QStringLiteral("init");
        case Step::Send: return QStringLiteral("send");
        case Step::Verify: return QStringLiteral("verify");
        case Step::ResetLine: return QStringLiteral("reset-line");
        }
        return {};
    }
    // As the progress line shows it.
    QString title() const
    {
        if (!onEngine)
            return BoardTask::name(task);
        return step == Step::Initialise ? QStringLiteral("Initialise") : step == Step::Send ? QStringLiteral("Send")
                                                                                           : QStringLiteral("Verify");
    }
};

struct LoadRequest
{
    // How long one echo may take by default. The slowest echo our loader
    // gives is the last checksum digit of a record written into EEPROM:
    // each byte may need an erase and a programming pass of 10 ms (20 ms
    // for an E clock below 2 MHz), and the F1's record buffer holds 252
    // bytes, so 252 x 2 x 20 ms = 10.1 s at the very worst (5 s with the
    // usual 10 ms). A dead board is noticed after 15 s.
    static constexpr int DefaultEchoTimeoutS = 15;

    QList<Step> steps;   // the engine's, in the order they run: Initialise, Send, Verify
    // Every step in the order it runs: reset, init, send, verify, read, run, terminal.
    QList<PlannedStep> plan;
    BoardTask board;         // the board tasks' settings (kind set per step)
    QString readOutput;      // --output: where a read goes; "%p" stands for the port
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
        job.echoTimeout = std::chrono::milliseconds(echoTimeoutMs);
        job.cpu = cpu;
        job.bootImageFolder = bootImageFolder;
        job.bootImage = bootImage;
        job.bootSpeed = bootSpeed;
        return job;
    }

    BoardTask taskFor(const PortTarget &port, BoardTask::Kind kind) const
    {
        BoardTask task = board;
        task.kind = kind;
        task.portLabel = port.label;
        task.device = port.device;
        task.line = line;
        task.flow = flow;
        task.answerTimeout = std::chrono::milliseconds(echoTimeoutMs);
        task.leaveOpen = kind == BoardTask::Kind::Run && !plan.isEmpty() && !plan.last().onEngine
            && plan.last().task == BoardTask::Kind::Terminal;
        return task;
    }

    // The file a read on this port goes to.
    QString readOutputFor(const PortTarget &port) const
    {
        QString label = port.label;
        return QString(readOutput).replace(QStringLiteral("%p"), label.replace(QLatin1Char('/'), QLatin1Char('_')));
    }
};
