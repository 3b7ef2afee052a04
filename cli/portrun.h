#pragma once

#include "cli/exitstatus.h"
#include "cli/loadrequest.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>

#include <memory>

class BoardTasks;
struct BoardTaskReport;
class TransferEngine;

// The load on one port: its own engine (so its own line thread), running
// the steps asked for one job at a time, so that after a failure or a
// Ctrl+C the next step does not start. Keeps what the engine reported for
// the views and the summary.
class PortRun final : public QObject
{
    Q_OBJECT

public:
    PortRun(const LoadRequest &request, const PortTarget &port, QObject *parent = nullptr);
    ~PortRun() override;

    void start();
    // Ctrl+C: the window's Cancel for the running step; no further step starts.
    void cancel();
    // A second Ctrl+C: the engine stops at once and sends nothing more.
    // Returns when it has, with the running step's report taken in.
    void stopNow();

    const PortTarget &port() const { return m_port; }
    const LoadRequest &request() const { return m_request; }
    bool isRunning() const { return m_running; }

    // The running (or last) step as the progress line shows it.
    struct Progress
    {
        QString step;         // "Send", "Read", ...
        QString message;      // "Send underway", then the step's end message
        qint64 done = 0;
        qint64 total = 0;
        qint64 stepElapsedMs = 0;
        bool stepRunning = false;
    };
    Progress progress() const;

    const QList<StepReport> &reports() const { return m_reports; }
    // The planned step each report is for.
    const PlannedStep &stepOf(qsizetype report) const { return m_request.plan.at(report); }
    const QStringList &warnings() const { return m_warnings; }
    qint64 elapsedMs() const { return m_elapsedMs; }
    // What this port's load comes to; Success only when every step asked
    // for completed.
    ExitStatus status() const;

signals:
    void stepStarted();
    void progressed();
    void warned(const QString &text);
    void boardOutput(const QByteArray &bytes); // --terminal: what the board sent
    void stepFinished(const StepReport &report);
    void finished();

private:
    void startNext();
    void warn(QString text);
    void onTaskFinished(const BoardTaskReport &task);
    void onStepFinished(const StepReport &report);
    void onJobFinished();
    ExitStatus classify(const StepReport &report) const;

    const LoadRequest &m_request;
    const PortTarget m_port;
    std::unique_ptr<TransferEngine> m_engine;
    std::unique_ptr<BoardTasks> m_tasks;
    QList<StepReport> m_reports;
    QList<ExitStatus> m_statuses; // one per report
    QStringList m_warnings;
    Progress m_progress;
    QElapsedTimer m_clock;
    QElapsedTimer m_stepClock;
    qint64 m_elapsedMs = 0;
    bool m_running = false;
    bool m_cancelled = false;
    bool m_stopped = false;
};
