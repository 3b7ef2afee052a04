#include "cli/portrun.h"

#include "cli/inputfiles.h"
#include "loading/transferengine.h"

#include <QCoreApplication>

#include <algorithm>

PortRun::PortRun(const LoadRequest &request, const PortTarget &port, QObject *parent)
    : QObject(parent)
    , m_request(request)
    , m_port(port)
    , m_engine(std::make_unique<TransferEngine>())
{
    connect(m_engine.get(), &TransferEngine::stepStarted, this, [this](Step step, const QString &message) {
        m_progress = Progress {step, message, 0, 0, 0, true};
        m_stepClock.start();
        emit stepStarted();
    });
    connect(m_engine.get(), &TransferEngine::progressed, this, [this](qint64 done, qint64 total) {
        m_progress.done = done;
        m_progress.total = total;
        emit progressed();
    });
    connect(m_engine.get(), &TransferEngine::warning, this, [this](const QString &text) {
        m_warnings << text;
        emit warned(text);
    });
    connect(m_engine.get(), &TransferEngine::stepFinished, this, &PortRun::onStepFinished);
    connect(m_engine.get(), &TransferEngine::jobFinished, this, &PortRun::onJobFinished);
}

PortRun::~PortRun() = default;

void PortRun::start()
{
    m_clock.start();
    m_running = true;
    startNext();
}

void PortRun::cancel()
{
    m_cancelled = true;
    m_engine->cancel();
}

void PortRun::stopNow()
{
    m_cancelled = true;
    m_stopped = true;
    if (!m_running)
        return;
    m_engine->shutdown();
    // The line thread's last reports are queued to this thread: take them in.
    QCoreApplication::sendPostedEvents(m_engine.get(), QEvent::MetaCall);
    if (m_running) {
        m_running = false;
        m_elapsedMs = m_clock.elapsed();
        emit finished();
    }
}

PortRun::Progress PortRun::progress() const
{
    Progress shown = m_progress;
    if (shown.stepRunning && m_stepClock.isValid())
        shown.stepElapsedMs = m_stepClock.elapsed();
    return shown;
}

void PortRun::startNext()
{
    const qsizetype next = m_reports.size();
    const bool goOn = !m_cancelled && next < m_request.steps.size()
        && (m_statuses.isEmpty() || m_statuses.last() == ExitStatus::Success);
    if (!goOn || !m_engine->start(m_request.jobFor(m_port, m_request.steps.at(next)))) {
        m_running = false;
        m_elapsedMs = m_clock.elapsed();
        emit finished();
    }
}

void PortRun::onStepFinished(const StepReport &report)
{
    m_reports << report;
    m_statuses << classify(report);
    m_progress.message = report.message;
    m_progress.stepRunning = false;
    m_progress.stepElapsedMs = report.elapsedMs;
    if (report.total > 0) {
        m_progress.done = report.bytes;
        m_progress.total = report.total;
    }
    emit stepFinished(report);
}

void PortRun::onJobFinished()
{
    if (m_running)
        startNext();
}

ExitStatus PortRun::classify(const StepReport &report) const
{
    switch (report.outcome) {
    case Outcome::Complete:
        return ExitStatus::Success;
    case Outcome::Cancelled:
        return ExitStatus::Cancelled;
    case Outcome::NoFile:
        return ExitStatus::Usage;
    case Outcome::Failed:
        break;
    }
    if (report.step == Step::Verify && report.firstMismatch >= 0)
        return ExitStatus::VerifyFailed;
    // The files were checked before the start: one that cannot be read now
    // went away while the load ran; anything else is the line's or board's.
    const bool fileGone = report.step == Step::Initialise
        ? bool(InputFiles::checkBootImage(m_request))
        : !InputFiles::isReadable(m_request.filePath);
    return fileGone ? ExitStatus::FileProblem : ExitStatus::LineFailure;
}

ExitStatus PortRun::status() const
{
    // Stopped at once (a second Ctrl+C, SIGTERM): whatever the step that was
    // cut short reported, the load was cancelled.
    if (m_stopped
        && (m_reports.size() < m_request.steps.size()
            || std::any_of(m_statuses.begin(), m_statuses.end(),
                           [](ExitStatus status) { return status != ExitStatus::Success; })))
        return ExitStatus::Cancelled;
    for (const ExitStatus status : m_statuses)
        if (status != ExitStatus::Success)
            return status;
    if (m_reports.size() < m_request.steps.size())
        return m_cancelled ? ExitStatus::Cancelled : ExitStatus::LineFailure;
    return ExitStatus::Success;
}
