#pragma once

#include "loading/job.h"

#include <QByteArray>

class LineSession;
class StepContext;

// Send and Verify: the file goes to the target's loader after a carriage
// return and the command letter ("L" to load, "V" to verify), each byte
// paced by the character the target echoes. Verify compares every echo with
// the byte sent. After a Cancel exactly one more byte goes out, the file's
// last, and every wait after it is bounded.
class Transfer
{
public:
    Transfer(StepContext &context, const Job &job, Step step);

    StepReport run();

    static QString runningMessage(Step step);
    static QString endMessage(Step step, Outcome outcome);

private:
    Outcome sendFile(LineSession &session, const QByteArray &image);
    Outcome streamFile(LineSession &session, const QByteArray &image, int presses);

    StepContext &m_context;
    const Job &m_job;
    const Step m_step;
    StepReport m_report;
};
