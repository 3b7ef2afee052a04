#pragma once

#include "loading/job.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>

class JobRunner;

// The loading engine: runs jobs (Initialise, Send, Verify, or the three in a
// row) on a line thread of its own, one job at a time, and reports what
// happens through signals, delivered in the thread that owns the engine. It
// knows no widgets: a window and a command line drive it alike.
class TransferEngine final : public QObject
{
    Q_OBJECT

public:
    explicit TransferEngine(QObject *parent = nullptr);
    // Ends the program's use of the line: see shutdown().
    ~TransferEngine() override;

    bool isBusy() const { return m_busy; }

    // Starts the job; false (and nothing happens) while another one runs.
    bool start(const Job &job);

    // Cancel, as the Cancel button means it: a running Send or Verify sends
    // the file's last byte and stops. Initialise cannot be cancelled.
    void cancel();

    // The program is ending: the running job stops at once, nothing more is
    // sent (unsent output is thrown away), and the line thread ends.
    // Returns when it has.
    void shutdown();

signals:
    void busyChanged(bool busy);
    void stepStarted(Step step, const QString &message);
    void progressed(qint64 done, qint64 total);
    void warning(const QString &text);
    // The port opened (online) or closed; the speed it runs at.
    void lineChanged(bool online, qint32 speed);
    void stepFinished(const StepReport &report);
    void jobFinished(const JobReport &report);

private:
    std::atomic<int> m_cancelPresses {0};
    std::atomic<bool> m_ending {false};
    QThread m_thread;
    std::unique_ptr<JobRunner> m_runner;
    bool m_busy = false;
};
