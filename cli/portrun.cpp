#include "cli/portrun.h"

#include "loading/transferengine.h"

#include <QCoreApplication>
#include <QFileInfo>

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
    connect(m_engine.get(), &TransferEngine::warning, this, [this](const QString &text) { warn(text); });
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

void PortRun::warn(QString text)
{
    // A converted file is sent from a temporary file: name the user's.
    if (m_request.converted)
        text.replace(m_request.filePath, QStringLiteral("the S-records made from %1").arg(m_request.sourcePath))
            .replace(QFileInfo(m_request.filePath).fileName(),
                     QStringLiteral("the S-records made from %1").arg(QFileInfo(m_request.sourcePath).fileName()));
    m_warnings << text;
    emit warned(text);
}

void PortRun::onStepFinished(const StepReport &report)
{
    const int line = report.failure.line;
    if (m_request.converted && line > 0 && line <= m_request.sourceLines.size()
        && m_request.sourceLines.at(line - 1) > 0)
        warn(QStringLiteral("Line %1 of those S-records was made from line %2 of %3.")
                 .arg(line)
                 .arg(m_request.sourceLines.at(line - 1))
                 .arg(QFileInfo(m_request.sourcePath).fileName()));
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
    // The step's report says why: the files are not read again.
    if (report.failure.isDifference())
        return ExitStatus::VerifyFailed;
    switch (report.failure.kind) {
    case StepFailure::Kind::Unreadable:
    case StepFailure::Kind::NoBootImage:
        return ExitStatus::FileProblem;
    default:
        return ExitStatus::LineFailure;
    }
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
