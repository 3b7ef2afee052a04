#include "loading/jobrunner.h"

#include "loading/initialisation.h"
#include "loading/linesession.h"
#include "loading/transfer.h"
#include "serial/serialline.h"

JobRunner::JobRunner(const std::atomic<int> &cancelPresses, const std::atomic<bool> &ending)
    : m_cancelPresses(cancelPresses)
    , m_ending(ending)
{
}

void JobRunner::run(const Job &job, int cancelBaseline)
{
    m_cancelBaseline = cancelBaseline;
    // Made on this thread, so the port's notifiers belong to it.
    SerialLine line;
    m_line = &line;
    JobReport report;
    for (const Step step : job.steps) {
        if (ending())
            break;
        // Each step after the first is armed afresh, as if its own button
        // had been pressed: a Cancel of Auto-Send's Send leaves its Verify
        // to run through the whole file.
        if (!report.steps.isEmpty())
            m_cancelBaseline = cancelPresses();
        report.steps << runStep(job, step);
    }
    m_line = nullptr;
    emit jobFinished(report);
}

StepReport JobRunner::runStep(const Job &job, Step step)
{
    if (step == Step::ResetLine) {
        // Configures and opens the port once, then leaves it closed: no
        // message of its own beyond a warning.
        StepReport report;
        report.step = step;
        LineSession session(*this, job, job.line);
        report.outcome = session.isOpen() && session.close() ? Outcome::Complete : Outcome::Failed;
        report.failure = session.failure();
        if (!report.failure.description.isEmpty())
            emit warning(report.failure.description);
        return report;
    }
    emit stepStarted(step, step == Step::Initialise ? Initialisation::runningMessage() : Transfer::runningMessage(step));
    m_sinceProgress.invalidate();
    const StepReport report = step == Step::Initialise ? Initialisation(*this, job).run()
                                                       : Transfer(*this, job, step).run();
    // One warning says why the step failed; the report carries the same
    // as data.
    if (report.outcome == Outcome::Failed && !report.failure.description.isEmpty() && !ending())
        emit warning(report.failure.description);
    emit stepFinished(report);
    return report;
}

void JobRunner::progress(qint64 done, qint64 total)
{
    if (done < total && m_sinceProgress.isValid() && !m_sinceProgress.hasExpired(ProgressIntervalMs))
        return;
    m_sinceProgress.start();
    emit progressed(done, total);
}
