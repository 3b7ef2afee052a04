// The loading engine on its own, without any window: each job against the
// simulated target on a pseudo-terminal, Cancel at each wait, a lost line, a
// silent board and a wrong boot echo.
#include "loading/initialisation.h"
#include "loading/transferengine.h"
#include "tests/support/targetdata.h"
#include "tools/hc11sim/pty.h"
#include "tools/hc11sim/target.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <functional>
#include <thread>

#include <poll.h>
#include <unistd.h>

using hc11sim::Phase;

namespace {

// A board on a pseudo-terminal that answers the i-th byte it receives (from
// 0) as `answer` says: a character, or -1 for silence.
class ScriptedBoard
{
public:
    using Answer = std::function<int(std::size_t index, char byte)>;

    explicit ScriptedBoard(Answer answer)
    {
        std::string error;
        std::optional<hc11sim::Pty> pty = hc11sim::openPty(&error);
        if (!pty)
            qFatal("no pseudo-terminal: %s", error.c_str());
        m_pty = std::move(*pty);
        m_thread = std::thread([this, answer = std::move(answer)] {
            std::size_t index = 0;
            while (!m_stop) {
                pollfd p {m_pty.master.get(), POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0)
                    continue;
                char c = 0;
                while (::read(m_pty.master.get(), &c, 1) == 1) {
                    if (const int reply = answer(index++, c); reply >= 0) {
                        const char r = char(reply);
                        (void)!::write(m_pty.master.get(), &r, 1);
                    }
                    m_received = index;
                }
            }
        });
    }
    ~ScriptedBoard()
    {
        m_stop = true;
        m_thread.join();
    }
    QString device() const { return QString::fromStdString(m_pty.slavePath); }
    std::size_t received() const { return m_received; }

private:
    hc11sim::Pty m_pty;
    std::atomic<bool> m_stop {false};
    std::atomic<std::size_t> m_received {0};
    std::thread m_thread;
};

// A boot ROM whose echo of every byte after the first is that byte XOR
// `flip`, as a line at the wrong speed garbles it.
ScriptedBoard::Answer garbling(char flip)
{
    return [flip](std::size_t index, char c) { return index == 0 ? -1 : quint8(c ^ flip); };
}

} // namespace

class EngineTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sendAndVerifyEchoEveryByte_data();
    void sendAndVerifyEchoEveryByte();
    void aDifferenceOrSilenceFailsTheStep_data();
    void aDifferenceOrSilenceFailsTheStep();
    void placeInTheFileCountsEveryLineEnd_data();
    void placeInTheFileCountsEveryLineEnd();
    void ramOnlySendStreamsTheFile();
    void initialiseChecksTheBootEcho_data();
    void initialiseChecksTheBootEcho();
    void autoSendRunsTheThreeSteps();
    void cancelDuringACommandWaitSendsNoFile();
    void cancelRightAfterTheStartCounts();
    void cancelOfASendLeavesTheNextVerifyArmed();
    void cancelDuringAByteWaitSendsTheLastByte();
    void lostLineFailsTheStep();
    void shutdownSendsNothingMore_data();
    void shutdownSendsNothingMore();
    void progressIsReportedAtScreenRate();

private:
    void startTarget(hc11sim::Options options);
    Job job(QList<Step> steps) const;
    QString writeFile(const QString &name, const QByteArray &bytes) const;
    // Runs the job to its end; the step reports.
    QList<StepReport> run(const Job &job);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<hc11sim::Target> m_target;
    std::unique_ptr<TransferEngine> m_engine;
    QStringList m_warnings;
    QList<QPair<bool, qint32>> m_lineChanges;
};

void EngineTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_engine = std::make_unique<TransferEngine>();
    m_warnings.clear();
    m_lineChanges.clear();
    connect(m_engine.get(), &TransferEngine::warning, this, [this](const QString &text) { m_warnings << text; });
    connect(m_engine.get(), &TransferEngine::lineChanged, this,
            [this](bool online, qint32 speed) { m_lineChanges.append({online, speed}); });
}

void EngineTest::cleanup()
{
    m_engine.reset();
    m_target.reset();
    m_dir.reset();
}

void EngineTest::startTarget(hc11sim::Options options)
{
    m_target = std::make_unique<hc11sim::Target>(options);
    std::string error;
    QVERIFY2(m_target->start(&error), error.c_str());
}

Job EngineTest::job(QList<Step> steps) const
{
    Job job;
    job.steps = std::move(steps);
    job.portLabel = QStringLiteral("Com1");
    job.device = m_target ? QString::fromStdString(m_target->devicePath()) : QString();
    job.cpu = QStringLiteral("HC11F1");
    job.bootImageFolder = m_dir->path();
    return job;
}

QString EngineTest::writeFile(const QString &name, const QByteArray &bytes) const
{
    const QString path = m_dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QList<StepReport> EngineTest::run(const Job &job)
{
    QSignalSpy finished(m_engine.get(), &TransferEngine::jobFinished);
    if (!m_engine->start(job))
        qFatal("the engine refused a job while idle");
    // A hang detector: every job here ends within seconds.
    if (!finished.wait(120'000))
        qFatal("the job did not end");
    return finished.first().first().value<JobReport>().steps;
}

void EngineTest::sendAndVerifyEchoEveryByte_data()
{
    // The loader ends a command at the S-record file's end line.
    QTest::addColumn<int>("size");
    QTest::newRow("1 data byte") << 1;
    QTest::newRow("4 KB of data") << 4096;
}

void EngineTest::sendAndVerifyEchoEveryByte()
{
    QFETCH(int, size);
    startTarget(answeringLoader());
    const QByteArray file = sRecordFile(patternBytes(size));
    Job j = job({Step::Send, Step::Verify});
    j.filePath = writeFile(QStringLiteral("prog.hex"), file);

    const QList<StepReport> steps = run(j);
    QCOMPARE(steps.size(), 2);
    QCOMPARE(steps[0].outcome, Outcome::Complete);
    QCOMPARE(steps[0].message, QStringLiteral("Send Complete"));
    QCOMPARE(steps[0].bytes, qint64(file.size()));
    QCOMPARE(steps[1].outcome, Outcome::Complete);
    QCOMPARE(steps[1].message, QStringLiteral("Verify Passed"));
    QCOMPARE(steps[1].failure.kind, StepFailure::Kind::None);
    QVERIFY(m_warnings.isEmpty());
    QCOMPARE(toBytes(m_target->memory()), file);
    QCOMPARE(m_target->commands(), (std::vector<std::string> {"L", "V"}));
    // Each step opens the port at the user's speed and closes it again.
    const QPair<bool, qint32> online {true, 9600}, offline {false, 9600};
    QCOMPARE(m_lineChanges, (QList<QPair<bool, qint32>> {online, offline, online, offline}));
}

void EngineTest::aDifferenceOrSilenceFailsTheStep_data()
{
    // The board echoes every byte, but from byte `at` of the file on (-2:
    // the carriage return) it answers as `fault` says. The file's line 2
    // starts at offset 12, line 3 at 28.
    QTest::addColumn<Step>("step");
    QTest::addColumn<bool>("ramOnly");
    QTest::addColumn<QString>("fault"); // "garble" from `at` on, "refuse" only `at`, "silent" from `at` on
    QTest::addColumn<int>("at");
    QTest::addColumn<QString>("message");
    QTest::addColumn<StepFailure::Kind>("kind");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");

    using K = StepFailure::Kind;
    QTest::newRow("send: garbled echoes, the first reported")
        << Step::Send << false << "garble" << 17 << "Send Failed" << K::Difference << 2 << 6;
    QTest::newRow("verify: garbled echoes, the first reported")
        << Step::Verify << false << "garble" << 17 << "Verify Failed" << K::Difference << 2 << 6;
    QTest::newRow("send: the loader refuses a record")
        << Step::Send << false << "refuse" << 25 << "Send Failed" << K::Refused << 2 << 14;
    QTest::newRow("send: the board falls silent at line 3")
        << Step::Send << false << "silent" << 28 << "Send Failed" << K::Timeout << 3 << 1;
    QTest::newRow("verify: no answer to the carriage return")
        << Step::Verify << false << "silent" << -2 << "Verify Failed" << K::Timeout << 0 << 0;
    QTest::newRow("RAM-only send awaits and compares nothing")
        << Step::Send << true << "refuse" << 25 << "Send Complete" << K::None << 0 << 0;
}

void EngineTest::aDifferenceOrSilenceFailsTheStep()
{
    QFETCH(Step, step);
    QFETCH(bool, ramOnly);
    QFETCH(QString, fault);
    QFETCH(int, at);
    QFETCH(QString, message);
    QFETCH(StepFailure::Kind, kind);
    QFETCH(int, line);
    QFETCH(int, column);
    const QByteArray file("S0030000FC\r\nS1050000AABB95\r\nS9030000FC\r\n");
    ScriptedBoard board([&](std::size_t index, char c) {
        const int offset = int(index) - 2; // after the carriage return and the letter
        if (offset < at || (fault == QLatin1String("refuse") && offset != at))
            return int(quint8(c));
        return fault == QLatin1String("garble") ? quint8(c ^ 0x20) : fault == QLatin1String("refuse") ? '?' : -1;
    });
    Job j = job({step});
    j.device = board.device();
    j.ramOnly = ramOnly;
    j.echoTimeout = std::chrono::milliseconds(1500);
    j.filePath = writeFile(QStringLiteral("prog.s19"), file);

    const StepReport report = run(j).first();
    QCOMPARE(report.message, message);
    const StepFailure &failure = report.failure;
    QCOMPARE(failure.kind, kind);
    if (kind == StepFailure::Kind::None) {
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join('\n')));
        QCOMPARE(report.bytes, qint64(file.size()));
        return;
    }
    QCOMPARE(report.outcome, Outcome::Failed);
    QCOMPARE(failure.line, line);
    QCOMPARE(failure.column, column);
    QCOMPARE(failure.file, j.filePath);
    // One warning, the same the report carries, naming the place.
    QCOMPARE(m_warnings, QStringList {failure.description});
    if (at >= 0) {
        QCOMPARE(failure.offset, qint64(at));
        QCOMPARE(failure.sent, int(quint8(file.at(at))));
        QVERIFY2(failure.description.contains(QStringLiteral("line %1, column %2 of prog.s19").arg(line).arg(column)),
                 qPrintable(failure.description));
    } else {
        QCOMPARE(failure.offset, qint64(-1));
        QCOMPARE(failure.sent, 13);
    }
    if (kind == StepFailure::Kind::Timeout) {
        QCOMPARE(failure.answer, -1);
        // Nothing more goes out after the byte the board fell silent at.
        QCOMPARE(report.bytes, qint64(at + 1 > 0 ? at + 1 : 0));
        QCOMPARE(board.received(), std::size_t(at + 3));
    } else {
        QCOMPARE(failure.answer, kind == StepFailure::Kind::Refused ? int('?') : int(quint8(file.at(at) ^ 0x20)));
        // The transfer runs to the end of the file, as Verify does.
        QCOMPARE(report.bytes, qint64(file.size()));
        const QString meaning = kind == StepFailure::Kind::Refused ? QStringLiteral("refused that record")
            : step == Step::Send ? QStringLiteral("noise on the line or a line at the wrong speed")
                                 : QStringLiteral("memory differs from the file");
        QVERIFY2(failure.description.contains(meaning), qPrintable(failure.description));
    }
}

void EngineTest::placeInTheFileCountsEveryLineEnd_data()
{
    // The loader takes CR LF, LF or CR line ends: so does the place a
    // failure names.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");

    QTest::newRow("first byte") << QByteArray("S1\r\nS9\r\n") << 0 << 1 << 1;
    QTest::newRow("CR LF: the CR ends its line") << QByteArray("S1\r\nS9\r\n") << 2 << 1 << 3;
    QTest::newRow("CR LF: the LF too") << QByteArray("S1\r\nS9\r\n") << 3 << 1 << 4;
    QTest::newRow("CR LF: the next line") << QByteArray("S1\r\nS9\r\n") << 5 << 2 << 2;
    QTest::newRow("LF alone") << QByteArray("S1\nS1\nS9\n") << 7 << 3 << 2;
    QTest::newRow("CR alone") << QByteArray("S1\rS1\rS9\r") << 7 << 3 << 2;
    QTest::newRow("blank lines count") << QByteArray("\r\n\nS9\n") << 4 << 3 << 2;
}

void EngineTest::placeInTheFileCountsEveryLineEnd()
{
    QFETCH(QByteArray, file);
    QFETCH(int, offset);
    QFETCH(int, line);
    QFETCH(int, column);
    const StepFailure failure = StepFailure::at(StepFailure::Kind::Difference, QStringLiteral("f"), file, offset);
    QCOMPARE(failure.line, line);
    QCOMPARE(failure.column, column);
    QCOMPARE(failure.sent, int(quint8(file.at(offset))));
}

void EngineTest::ramOnlySendStreamsTheFile()
{
    startTarget(answeringLoader());
    const QByteArray file = patternBytes(20000);
    Job j = job({Step::Send});
    j.ramOnly = true;
    j.filePath = writeFile(QStringLiteral("prog.hex"), file);

    const QList<StepReport> steps = run(j);
    QCOMPARE(steps[0].outcome, Outcome::Complete);
    QCOMPARE(steps[0].bytes, qint64(file.size()));
    QVERIFY(m_target->waitFor([&] { return m_target->memory().size() == std::size_t(file.size()); }, 10'000));
    QCOMPARE(toBytes(m_target->memory()), file);
}

void EngineTest::initialiseChecksTheBootEcho_data()
{
    QTest::addColumn<int>("board");       // 0: the simulated chip, 1: silent, 2: garbling, 3: an E9's boot ROM
    QTest::addColumn<int>("imageSize");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QString>("warning"); // part of the warning, "" for none

    QTest::newRow("echoed") << 0 << 300 << true << QString();
    QTest::newRow("silent board") << 1 << 300 << false << QStringLiteral("did not answer the boot image");
    QTest::newRow("wrong echo") << 2 << 300 << false << QStringLiteral("byte 2 came back as $a6 instead of $86");
    // An F1 image sent to an E9: its boot ROM takes 512 bytes and starts them.
    QTest::newRow("an F1 image on an E9") << 3 << 1025 << false
                                          << QStringLiteral("exactly the RAM of an HC11E9. Is the CPU in the "
                                                            "settings (HC11F1) the board's?");
}

void EngineTest::initialiseChecksTheBootEcho()
{
    QFETCH(int, board);
    QFETCH(int, imageSize);
    QFETCH(bool, complete);
    QFETCH(QString, warning);
    const QByteArray image = QByteArray("\xff\x86\x55\xb7\x10\x3c", 6) + patternBytes(imageSize - 6);
    writeFile(QStringLiteral("VarnelF1.bin"), image);
    std::unique_ptr<ScriptedBoard> scripted;
    Job j;
    if (board >= 2) {
        scripted = std::make_unique<ScriptedBoard>(
            board == 2 ? garbling(0x20) : [](std::size_t index, char c) {
                return index == 0 || index > 512 ? -1 : int(quint8(c));
            });
        j = job({Step::Initialise});
        j.device = scripted->device();
    } else {
        hc11sim::Options options;
        if (board == 1)
            options.silentAfter = 0;
        startTarget(options);
        j = job({Step::Initialise});
    }
    j.line.speed = 19200;

    const QList<StepReport> steps = run(j);
    QVERIFY2(steps[0].outcome == (complete ? Outcome::Complete : Outcome::Failed), qPrintable(m_warnings.join(u'\n')));
    QCOMPARE(steps[0].message, complete ? QStringLiteral("Initalisation complete") : QStringLiteral("Initalisation failed"));
    if (complete) {
        QCOMPARE(steps[0].bytes, qint64(image.size()));
        QCOMPARE(steps[0].failure.kind, StepFailure::Kind::None);
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join('\n')));
    } else {
        // The image stops at the first wrong echo or the silence: it ran
        // no further ahead of the echoes than the lead allows.
        QVERIFY2(steps[0].bytes <= 1 + (board == 3 ? 512 : 1) + Initialisation::EchoLead,
                 qPrintable(QString::number(steps[0].bytes)));
        QCOMPARE(m_warnings, QStringList {steps[0].failure.description});
        QVERIFY2(m_warnings[0].contains(warning), qPrintable(m_warnings[0]));
    }
    // Open at 1200 baud for the image, closed at the user's speed.
    QCOMPARE(m_lineChanges, (QList<QPair<bool, qint32>> {{true, 1200}, {false, 19200}}));
    if (m_target && complete) {
        QCOMPARE(toBytes(m_target->bootImage()), image);
        QCOMPARE(m_target->bootSpeeds(), std::vector<std::uint32_t>(image.size(), 1200));
    }
}

void EngineTest::autoSendRunsTheThreeSteps()
{
    hc11sim::Options options;
    options.commandIdleGapMs = 1000;
    startTarget(options);
    const QByteArray image = QByteArray("\xff\x86\x55", 3) + patternBytes(50);
    writeFile(QStringLiteral("VarnelF1.bin"), image);
    const QByteArray file = sRecordFile(patternBytes(100));
    Job j = job({Step::Initialise, Step::Send, Step::Verify});
    j.filePath = writeFile(QStringLiteral("prog.hex"), file);

    QStringList started;
    connect(m_engine.get(), &TransferEngine::stepStarted, this,
            [&](Step, const QString &message) { started << message; });
    const QList<StepReport> steps = run(j);
    QCOMPARE(started, (QStringList {"Initalising, Please Wait", "Send underway", "Verify underway"}));
    QStringList ended;
    for (const StepReport &step : steps)
        ended << step.message;
    QCOMPARE(ended, (QStringList {"Initalisation complete", "Send Complete", "Verify Passed"}));
    QCOMPARE(toBytes(m_target->bootImage()), image);
    QCOMPARE(toBytes(m_target->memory()), file);
    // The file went out at the user's speed, after the image at 1200.
    for (const hc11sim::ReceivedByte &b : m_target->received())
        QCOMPARE(b.baud, b.phase == Phase::Boot ? 1200u : 9600u);
}

void EngineTest::cancelDuringACommandWaitSendsNoFile()
{
    hc11sim::Options options = answeringLoader();
    options.silentAfter = 0;
    startTarget(options);
    Job j = job({Step::Send});
    j.filePath = writeFile(QStringLiteral("prog.hex"), patternBytes(10));

    QSignalSpy finished(m_engine.get(), &TransferEngine::jobFinished);
    QVERIFY(m_engine->start(j));
    QVERIFY(m_target->waitFor([&] { return !m_target->received().empty(); }, 5000));
    m_engine->cancel();
    QVERIFY(finished.wait(10'000));
    const StepReport step = finished.first().first().value<JobReport>().steps.first();
    QCOMPARE(step.outcome, Outcome::Cancelled);
    QCOMPARE(step.message, QStringLiteral("Send Cancelled"));
    QCOMPARE(receivedIn(*m_target, Phase::WaitCr), QByteArray("\r"));
    QCOMPARE(m_target->received().size(), std::size_t(1));
}

void EngineTest::cancelRightAfterTheStartCounts()
{
    // Pressed before the line thread has even begun: a silent board must
    // not hold the command's wait open.
    hc11sim::Options options = answeringLoader();
    options.silentAfter = 0;
    startTarget(options);
    Job j = job({Step::Send});
    j.filePath = writeFile(QStringLiteral("prog.hex"), patternBytes(10));

    QSignalSpy finished(m_engine.get(), &TransferEngine::jobFinished);
    QVERIFY(m_engine->start(j));
    m_engine->cancel();
    QVERIFY(finished.wait(10'000));
    const QList<StepReport> steps = finished.first().first().value<JobReport>().steps;
    QCOMPARE(steps.size(), 1);
    QCOMPARE(steps[0].message, QStringLiteral("Send Cancelled"));
    QCOMPARE(receivedIn(*m_target, Phase::Load).size(), 0);
}

void EngineTest::cancelOfASendLeavesTheNextVerifyArmed()
{
    // Auto-Send's Verify runs as if its own button had been pressed: the
    // Cancel that ended the Send does not end it. The board echoes every
    // byte, a millisecond apart, so the press lands mid-file.
    ScriptedBoard board([](std::size_t, char c) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return int(quint8(c));
    });
    const QByteArray file = patternBytes(2000);
    Job j = job({Step::Send, Step::Verify});
    j.device = board.device();
    j.filePath = writeFile(QStringLiteral("prog.hex"), file);

    QSignalSpy finished(m_engine.get(), &TransferEngine::jobFinished);
    QVERIFY(m_engine->start(j));
    QTRY_VERIFY_WITH_TIMEOUT(board.received() >= 22, 10'000);
    m_engine->cancel();
    QVERIFY(finished.wait(120'000));
    const QList<StepReport> steps = finished.first().first().value<JobReport>().steps;
    QCOMPARE(steps[0].message, QStringLiteral("Send Cancelled"));
    QVERIFY(steps[0].bytes < file.size());
    QCOMPARE(steps[1].message, QStringLiteral("Verify Passed"));
    QCOMPARE(steps[1].bytes, qint64(file.size()));
    // CR, L, the sent part; CR, V and the whole file.
    QCOMPARE(board.received(), std::size_t(2 + steps[0].bytes + 2 + file.size()));
}

void EngineTest::cancelDuringAByteWaitSendsTheLastByte()
{
    hc11sim::Options options = answeringLoader();
    options.silentAfter = 5;
    startTarget(options);
    const QByteArray file = patternBytes(40);
    Job j = job({Step::Send});
    j.filePath = writeFile(QStringLiteral("prog.hex"), file);

    QSignalSpy finished(m_engine.get(), &TransferEngine::jobFinished);
    QVERIFY(m_engine->start(j));
    // Byte 6 goes out and gets no answer: the wait for it is cancelled.
    QVERIFY(m_target->waitFor([&] { return receivedIn(*m_target, Phase::Load).size() == 6; }, 5000));
    m_engine->cancel();
    QVERIFY(finished.wait(10'000));
    const StepReport step = finished.first().first().value<JobReport>().steps.first();
    QCOMPARE(step.outcome, Outcome::Cancelled);
    QVERIFY(m_target->waitFor([&] { return receivedIn(*m_target, Phase::Load).size() == 7; }, 5000));
    QCOMPARE(receivedIn(*m_target, Phase::Load), file.left(6) + file.right(1));
}

void EngineTest::lostLineFailsTheStep()
{
    hc11sim::Options options = answeringLoader();
    options.hangUpAt = 3;
    startTarget(options);
    Job j = job({Step::Send, Step::Verify});
    j.filePath = writeFile(QStringLiteral("prog.hex"), patternBytes(10));

    const QList<StepReport> steps = run(j);
    QCOMPARE(steps[0].outcome, Outcome::Failed);
    QCOMPARE(steps[0].message, QStringLiteral("Send Failed"));
    QVERIFY2(!m_warnings.isEmpty() && m_warnings[0].startsWith(QStringLiteral("Com1 (")), qPrintable(m_warnings.join('\n')));
    QVERIFY(m_warnings[0].contains(QStringLiteral("stopped working")));
    // The next step finds the device gone: it says so and sends nothing.
    QCOMPARE(steps[1].outcome, Outcome::Failed);
    QCOMPARE(m_lineChanges.last(), (QPair<bool, qint32> {false, 9600}));
}

void EngineTest::shutdownSendsNothingMore_data()
{
    QTest::addColumn<bool>("answering"); // false: the board fell silent after byte 3
    QTest::newRow("silent board") << false;
    QTest::newRow("answering board") << true;
}

void EngineTest::shutdownSendsNothingMore()
{
    // The program's end (the close box, Exit) stops the transfer at once,
    // whether a wait is open or the board keeps answering.
    QFETCH(bool, answering);
    hc11sim::Options options = answeringLoader();
    if (answering)
        options.paceBaud = 9600;
    else
        options.silentAfter = 2;
    startTarget(options);
    const QByteArray file = patternBytes(3000);
    Job j = job({Step::Send});
    j.filePath = writeFile(QStringLiteral("prog.hex"), file);

    QVERIFY(m_engine->start(j));
    QVERIFY(m_target->waitFor([&] { return receivedIn(*m_target, Phase::Load).size() >= 3; }, 5000));
    m_engine->shutdown(); // returns once the line thread has ended
    QVERIFY(!m_engine->start(j));
    const qsizetype atShutdown = receivedIn(*m_target, Phase::Load).size();
    QTest::qWait(300);
    const qsizetype sent = receivedIn(*m_target, Phase::Load).size();
    // A byte already on its way when the line closed may still arrive.
    QVERIFY2(sent <= atShutdown + 1 && sent < 100, qPrintable(QString::number(sent)));
    if (!answering)
        QCOMPARE(sent, 3);
    QCOMPARE(m_lineChanges.last(), (QPair<bool, qint32> {false, 9600}));
}

void EngineTest::progressIsReportedAtScreenRate()
{
    startTarget(answeringLoader());
    const QByteArray file = patternBytes(3000);
    Job j = job({Step::Send});
    j.filePath = writeFile(QStringLiteral("prog.hex"), file);
    QList<qint64> done;
    connect(m_engine.get(), &TransferEngine::progressed, this, [&](qint64 d, qint64 total) {
        QCOMPARE(total, qint64(file.size()));
        done << d;
    });

    run(j);
    QVERIFY(!done.isEmpty());
    QCOMPARE(done.last(), qint64(file.size())); // the last byte is always shown
    QVERIFY(std::is_sorted(done.begin(), done.end()));
    // Far fewer reports than bytes: one per frame at most.
    QVERIFY2(done.size() < file.size() / 4, qPrintable(QString::number(done.size())));
}

QTEST_GUILESS_MAIN(EngineTest)
#include "tst_engine.moc"
