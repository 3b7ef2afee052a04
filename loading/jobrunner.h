#pragma once

#include "loading/job.h"
#include "loading/stepcontext.h"

#include <QElapsedTimer>
#include <QObject>

#include <atomic>

class SerialLine;

// Runs jobs on the line thread, one at a time, each to its end without
// returning to the thread's event loop: the line is read and written
// straight, and the reports leave as queued signals. Progress is reported
// at screen rate, not per byte.
class JobRunner final : public QObject, private StepContext
{
    Q_OBJECT

public:
    JobRunner(const std::atomic<int> &cancelPresses, const std::atomic<bool> &ending);

    // `cancelBaseline`: the Cancel presses counted when the job was started.
    void run(const Job &job, int cancelBaseline);

    // How often progress is reported at most: a screen's frame.
    static constexpr int ProgressIntervalMs = 16;

signals:
    void stepStarted(Step step, const QString &message);
    void progressed(qint64 done, qint64 total);
    void warning(const QString &text);
    void lineChanged(bool online, qint32 speed);
    void stepFinished(const StepReport &report);
    void jobFinished(const JobReport &report);

private:
    SerialLine &line() override { return *m_line; }
    bool ending() const override { return m_ending.load(); }
    int cancelPresses() const override { return m_cancelPresses.load(); }
    int cancelBaseline() const override { return m_cancelBaseline; }
    void warn(const QString &text) override { emit warning(text); }
    void progress(qint64 done, qint64 total) override;
    void reportLine(bool online, qint32 speed) override { emit lineChanged(online, speed); }

    StepReport runStep(const Job &job, Step step);

    const std::atomic<int> &m_cancelPresses;
    const std::atomic<bool> &m_ending;
    SerialLine *m_line = nullptr; // the running job's
    int m_cancelBaseline = 0;
    QElapsedTimer m_sinceProgress;
};
