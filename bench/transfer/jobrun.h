#pragma once

#include "loading/job.h"

class TransferEngine;

#include <QElapsedTimer>
#include <QMetaObject>

// What one job did, and how long it took from the start to its end.
struct JobRun
{
    double seconds = 0;
    // Seconds per byte from the engine's first progress report to its last:
    // the steady pace, without the open and the close.
    double steadyPerByte = 0;
    JobReport report;
};

// Times the engine's progress reports while it lives: the first and the
// last byte reported, and when their reports arrived.
class ProgressClock
{
public:
    explicit ProgressClock(TransferEngine &engine);
    ~ProgressClock();
    ProgressClock(const ProgressClock &) = delete;
    ProgressClock &operator=(const ProgressClock &) = delete;

    double secondsPerByte() const;

private:
    QMetaObject::Connection m_connection;
    QElapsedTimer m_clock;
    qint64 m_firstDone = -1, m_lastDone = -1;
    qint64 m_firstNs = 0, m_lastNs = 0;
};

// A Send of `filePath` to `device` at the user's default line settings,
// as the window asks for one.
Job sendJob(const QString &device, const QString &filePath, bool ramOnly = false);

// Starts the job on the engine and runs the calling thread's event loop
// until the engine reports its end. A warning from the engine is fatal: a
// benchmark that meets one measures nothing.
JobRun runJob(TransferEngine &engine, const Job &job);

// Stops the program when a step did not end as `expected` (e.g. "Send
// Complete"), naming `what`.
void expectMessage(const JobRun &run, const QString &expected, const char *what);
