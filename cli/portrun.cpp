#include "cli/portrun.h"

#include "loading/boardtask.h"
#include "loading/transferengine.h"
#include "loading/srecord.h"

#include <QSaveFile>

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

PortRun::PortRun(const LoadRequest &request, const PortTarget &port, QObject *parent)
    : QObject(parent)
    , m_request(request)
    , m_port(port)
    , m_engine(std::make_unique<TransferEngine>())
    , m_tasks(std::make_unique<BoardTasks>())
{
    connect(m_engine.get(), &TransferEngine::stepStarted, this, [this](Step, const QString &message) {
        m_progress = Progress {m_request.plan.at(m_reports.size()).title(), message, 0, 0, 0, true};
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
    connect(m_tasks.get(), &BoardTasks::progressed, this, [this](qint64 done, qint64 total) {
        m_progress.done = done;
        m_progress.total = total;
        emit progressed();
    });
    connect(m_tasks.get(), &BoardTasks::warning, this, [this](const QString &text) { warn(text); });
    connect(m_tasks.get(), &BoardTasks::output, this, &PortRun::boardOutput);
    connect(m_tasks.get(), &BoardTasks::finished, this, &PortRun::onTaskFinished);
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
    m_tasks->cancel();
}

void PortRun::stopNow()
{
    m_cancelled = true;
    m_stopped = true;
    if (!m_running)
        return;
    m_engine->shutdown();
    m_tasks->shutdown();
    // The line threads' last reports are queued to this thread: take them in.
    QCoreApplication::sendPostedEvents(m_engine.get(), QEvent::MetaCall);
    QCoreApplication::sendPostedEvents(m_tasks.get(), QEvent::MetaCall);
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
    const bool goOn = !m_cancelled && next < m_request.plan.size()
        && (m_statuses.isEmpty() || m_statuses.last() == ExitStatus::Success);
    bool started = false;
    if (goOn) {
        const PlannedStep &step = m_request.plan.at(next);
        if (step.onEngine) {
            started = m_engine->start(m_request.jobFor(m_port, step.step));
        } else {
            m_progress = Progress {step.title(), step.title() + QStringLiteral(" underway"), 0, 0, 0, true};
            m_stepClock.start();
            emit stepStarted();
            started = m_tasks->start(m_request.taskFor(m_port, step.task));
        }
    }
    if (!started) {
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

void PortRun::onTaskFinished(const BoardTaskReport &task)
{
    StepReport report;
    report.step = Step::ResetLine; // a board task: stepOf() tells which
    report.outcome = task.outcome;
    report.message = task.message;
    report.bytes = task.bytes;
    report.total = task.total;
    report.elapsedMs = task.elapsedMs;
    report.failure = task.failure;
    ExitStatus status = ExitStatus::Success;
    switch (task.outcome) {
    case Outcome::Complete: break;
    case Outcome::Cancelled: status = ExitStatus::Cancelled; break;
    default: status = ExitStatus::LineFailure; break;
    }
    if (task.kind == BoardTask::Kind::Read && task.outcome == Outcome::Complete) {
        // What the board holds, every record checked, as S-records.
        const QString path = m_request.readOutputFor(m_port);
        QSaveFile file(path);
        const QByteArray text = SRecord::file(m_request.board.from, task.data);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
            warn(QStringLiteral("Read: cannot write %1: %2").arg(path, file.errorString()));
            report.outcome = Outcome::Failed;
            report.message = QStringLiteral("Read Failed");
            status = ExitStatus::FileProblem;
        }
    }
    m_reports << report;
    m_statuses << status;
    m_progress.message = report.message;
    m_progress.stepRunning = false;
    m_progress.stepElapsedMs = report.elapsedMs;
    emit stepFinished(report);
    if (m_running)
        startNext();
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
        && (m_reports.size() < m_request.plan.size()
            || std::any_of(m_statuses.begin(), m_statuses.end(),
                           [](ExitStatus status) { return status != ExitStatus::Success; })))
        return ExitStatus::Cancelled;
    for (const ExitStatus status : m_statuses)
        if (status != ExitStatus::Success)
            return status;
    if (m_reports.size() < m_request.plan.size())
        return m_cancelled ? ExitStatus::Cancelled : ExitStatus::LineFailure;
    return ExitStatus::Success;
}
