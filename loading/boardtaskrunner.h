#pragma once

#include "loading/boardtask.h"

#include <QDeadlineTimer>
#include <QObject>

#include <atomic>
#include <memory>

class SerialLine;

// Runs a board task on the line thread (see BoardTasks).
class BoardTaskRunner final : public QObject
{
    Q_OBJECT

public:
    BoardTaskRunner(const std::atomic<bool> &cancelled, const std::atomic<bool> &ending);
    ~BoardTaskRunner() override;

    void run(const BoardTask &task);

signals:
    void progressed(qint64 done, qint64 total);
    void warning(const QString &text);
    void output(const QByteArray &bytes);
    void finished(const BoardTaskReport &report);

private:
    enum class Got { Byte, Silent, Lost, Ending };
    // One character within `timeout`; Ending when the program ends.
    Got get(char *c, std::chrono::milliseconds timeout);
    // Sends `c` and awaits its answer, which is checked: false (the report
    // filled) when it differs.
    bool exchange(char c, bool anyAnswer = false);
    bool command(char letter, const QByteArray &digits);
    bool readRecords();

    Outcome reset();
    Outcome read();
    Outcome runProgram();
    Outcome terminal();
    Outcome fail(StepFailure::Kind kind, const QString &text);

    const std::atomic<bool> &m_cancelled;
    const std::atomic<bool> &m_ending;
    SerialLine *m_line = nullptr;
    std::unique_ptr<SerialLine> m_kept; // left open by the task before
    BoardTask m_task;
    BoardTaskReport m_report;
    QString m_stepName;
};
