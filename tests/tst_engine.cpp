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
#include <thread>

#include <poll.h>
#include <unistd.h>

using hc11sim::Phase;

namespace {

// A board whose boot ROM answers every byte after the first with that byte
// XOR `flip` (0: the right echo), as a line at the wrong speed garbles it.
class GarblingBoard
{
public:
    explicit GarblingBoard(char flip)
    {
        std::string error;
        std::optional<hc11sim::Pty> pty = hc11sim::openPty(&error);
        if (!pty)
            qFatal("no pseudo-terminal: %s", error.c_str());
        m_pty = std::move(*pty);
        m_thread = std::thread([this, flip] {
            bool first = true;
            while (!m_stop) {
                pollfd p {m_pty.master.get(), POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0)
                    continue;
                char c = 0;
                while (::read(m_pty.master.get(), &c, 1) == 1) {
                    if (!first) {
                        const char answer = char(c ^ flip);
                        (void)!::write(m_pty.master.get(), &answer, 1);
                    }
                    first = false;
                }
            }
        });
    }
    ~GarblingBoard()
    {
        m_stop = true;
        m_thread.join();
    }
    QString device() const { return QString::fromStdString(m_pty.slavePath); }

private:
    hc11sim::Pty m_pty;
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};

} // namespace

class EngineTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sendAndVerifyEchoEveryByte_data();
    void sendAndVerifyEchoEveryByte();
    void verifyReportsTheFirstMismatch();
    void ramOnlySendStreamsTheFile();
    void initialiseChecksTheBootEcho_data();
    void initialiseChecksTheBootEcho();
    void autoSendRunsTheThreeSteps();
    void cancelDuringACommandWaitSendsNoFile();
    void cancelRightAfterTheStartCounts();
    void cancelDuringAByteWaitSendsTheLastByte();
    void lostLineFailsTheStep();
    void shutdownEndsAWaitAndSendsNothingMore();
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
    QCOMPARE(steps[1].firstMismatch, qint64(-1));
    QVERIFY(m_warnings.isEmpty());
    QCOMPARE(toBytes(m_target->memory()), file);
    QCOMPARE(m_target->commands(), (std::vector<std::string> {"L", "V"}));
    // Each step opens the port at the user's speed and closes it again.
    const QPair<bool, qint32> online {true, 9600}, offline {false, 9600};
    QCOMPARE(m_lineChanges, (QList<QPair<bool, qint32>> {online, offline, online, offline}));
}

void EngineTest::verifyReportsTheFirstMismatch()
{
    hc11sim::Options options = answeringLoader();
    options.corruptEchoAt = 7;
    startTarget(options);
    const QByteArray file = sRecordFile(patternBytes(20));
    Job j = job({Step::Send, Step::Verify});
    j.filePath = writeFile(QStringLiteral("prog.hex"), file);

    const QList<StepReport> steps = run(j);
    QCOMPARE(steps[0].outcome, Outcome::Complete); // a send compares nothing
    QCOMPARE(steps[1].outcome, Outcome::Failed);
    QCOMPARE(steps[1].message, QStringLiteral("Verify Failed"));
    QCOMPARE(steps[1].firstMismatch, qint64(6));
    QCOMPARE(steps[1].bytes, qint64(file.size())); // the verify runs to the end of the file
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
    QTest::addColumn<int>("board");        // 0: the simulated chip, 1: silent, 2: garbling
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QString>("warning");  // part of the warning, "" for none

    QTest::newRow("echoed") << 0 << true << QString();
    QTest::newRow("silent board") << 1 << false << QStringLiteral("did not answer the boot image");
    QTest::newRow("wrong echo") << 2 << false << QStringLiteral("byte 2 came back as $a6 instead of $86");
}

void EngineTest::initialiseChecksTheBootEcho()
{
    QFETCH(int, board);
    QFETCH(bool, complete);
    QFETCH(QString, warning);
    const QByteArray image = QByteArray("\xff\x86\x55\xb7\x10\x3c", 6) + patternBytes(100);
    writeFile(QStringLiteral("VarnelF1.bin"), image);
    std::unique_ptr<GarblingBoard> garbling;
    Job j;
    if (board == 2) {
        garbling = std::make_unique<GarblingBoard>(0x20);
        j = job({Step::Initialise});
        j.device = garbling->device();
    } else {
        hc11sim::Options options;
        if (board == 1)
            options.silentAfter = 0;
        startTarget(options);
        j = job({Step::Initialise});
    }
    j.line.speed = 19200;

    const QList<StepReport> steps = run(j);
    QCOMPARE(steps[0].outcome, complete ? Outcome::Complete : Outcome::Failed);
    QCOMPARE(steps[0].message, complete ? QStringLiteral("Initalisation complete") : QStringLiteral("Initalisation failed"));
    QCOMPARE(steps[0].bytes, qint64(image.size()));
    if (warning.isEmpty()) {
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join('\n')));
    } else {
        QCOMPARE(m_warnings.size(), 1);
        QVERIFY2(m_warnings[0].contains(warning), qPrintable(m_warnings[0]));
        QVERIFY(m_warnings[0].contains(QStringLiteral("bootstrap mode")));
    }
    // Open at 1200 baud for the image, closed at the user's speed.
    QCOMPARE(m_lineChanges, (QList<QPair<bool, qint32>> {{true, 1200}, {false, 19200}}));
    if (m_target) {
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
    Job j = job({Step::Send, Step::Verify});
    j.filePath = writeFile(QStringLiteral("prog.hex"), patternBytes(10));

    QSignalSpy finished(m_engine.get(), &TransferEngine::jobFinished);
    QVERIFY(m_engine->start(j));
    m_engine->cancel();
    QVERIFY(finished.wait(10'000));
    const QList<StepReport> steps = finished.first().first().value<JobReport>().steps;
    QCOMPARE(steps.size(), 2);
    QCOMPARE(steps[0].message, QStringLiteral("Send Cancelled"));
    QCOMPARE(steps[1].message, QStringLiteral("Verify Cancelled"));
    QCOMPARE(receivedIn(*m_target, Phase::Load).size(), 0);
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

void EngineTest::shutdownEndsAWaitAndSendsNothingMore()
{
    hc11sim::Options options = answeringLoader();
    options.silentAfter = 2;
    startTarget(options);
    Job j = job({Step::Send});
    j.filePath = writeFile(QStringLiteral("prog.hex"), patternBytes(10));

    QVERIFY(m_engine->start(j));
    QVERIFY(m_target->waitFor([&] { return receivedIn(*m_target, Phase::Load).size() == 3; }, 5000));
    m_engine->shutdown(); // returns once the line thread has ended
    QVERIFY(!m_engine->start(j));
    QTest::qWait(300);
    QCOMPARE(receivedIn(*m_target, Phase::Load).size(), 3);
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
