#pragma once

#include "loading/job.h"

#include <QByteArray>
#include <QObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>

// The command line's steps beyond Initialise, Send and Verify, run on a
// line thread of their own as the engine runs its jobs: a reset pulse on a
// modem line, reading memory back (the loader's R command), starting a
// program (G) and a terminal that passes on what the board sends.
struct BoardTask
{
    enum class Kind { Reset, Read, Run, Terminal };
    enum class ModemLine { Dtr, Rts };

    Kind kind = Kind::Read;
    QString portLabel;
    QString device;
    LineSettings line;
    FlowControl flow = FlowControl::None;
    // How long one answer (an echo, a record of a read) may take; a
    // terminal ends after the board has been silent this long.
    std::chrono::milliseconds answerTimeout {15000};

    ModemLine resetLine = ModemLine::Dtr;       // Reset: the line pulsed
    std::chrono::milliseconds resetPulse {100}; // Reset: how long it is held
    quint16 from = 0;                           // Read: first address
    quint16 to = 0;                             // Read: last address (inclusive)
    quint16 address = 0;                        // Run: where the program starts
    qint32 terminalSpeed = 0;                   // Terminal: 0 for the line's speed
    // Keep the port open for the next task (a terminal after Run), so that
    // nothing the started program sends is lost between the two.
    bool leaveOpen = false;

    static QString name(Kind kind);
};

struct BoardTaskReport
{
    BoardTask::Kind kind = BoardTask::Kind::Read;
    Outcome outcome = Outcome::Complete;
    QString message;   // "Read Complete", "Read Failed", ...
    QByteArray data;   // Read: the bytes from `from` to `to`
    qint64 bytes = 0;  // Read: bytes received so far; Terminal: characters passed on
    qint64 total = 0;
    qint64 elapsedMs = 0;
    StepFailure failure;
};

Q_DECLARE_METATYPE(BoardTask)
Q_DECLARE_METATYPE(BoardTaskReport)

class BoardTaskRunner;

// Runs one board task at a time on its own line thread and reports by
// signals, in the thread that owns it. cancel() ends a terminal (its normal
// end) or a read after the record under way; shutdown() stops at once.
class BoardTasks final : public QObject
{
    Q_OBJECT

public:
    explicit BoardTasks(QObject *parent = nullptr);
    ~BoardTasks() override;

    bool start(const BoardTask &task);
    void cancel();
    void shutdown();

signals:
    void progressed(qint64 done, qint64 total);
    void warning(const QString &text);
    void output(const QByteArray &bytes); // Terminal: what the board sent
    void finished(const BoardTaskReport &report);

private:
    std::atomic<bool> m_cancelled {false};
    std::atomic<bool> m_ending {false};
    QThread m_thread;
    std::unique_ptr<BoardTaskRunner> m_runner;
    bool m_busy = false;
};
