#pragma once

#include "loading/job.h"

#include <QByteArray>

class LineSession;
class StepContext;

// Send and Verify: the file goes to the target's loader after a carriage
// return and the command letter ("L" to load, "V" to verify), each byte
// paced by the character the target echoes. Both compare every echo with
// the byte sent and run to the end of the file; the first difference fails
// the step and is reported with its place in the file. After a Cancel
// exactly one more byte goes out, the file's last, and every wait after it
// is bounded; the job's echo timeout bounds all the others.
class Transfer
{
public:
    Transfer(StepContext &context, const Job &job, Step step);

    StepReport run();

    static QString runningMessage(Step step);
    static QString endMessage(Step step, Outcome outcome);

private:
    Outcome transfer();
    Outcome sendFile(LineSession &session);
    Outcome streamFile(LineSession &session, int presses);
    // Keeps the step's first failure.
    Outcome fail(const StepFailure &failure);
    Outcome timedOut(qint64 offset, char sent);
    void noteDifference(qint64 offset, char answer);
    QString stepName() const;
    // The wait for one echo: -1 without a limit.
    int echoLimitMs() const;

    StepContext &m_context;
    const Job &m_job;
    const Step m_step;
    QByteArray m_image;
    StepReport m_report;
    StepFailure m_firstDifference;
};
