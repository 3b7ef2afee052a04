#pragma once

#include "loading/job.h"

class TransferEngine;

// What one job did, and how long it took from the start to its end.
struct JobRun
{
    double seconds = 0;
    JobReport report;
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
