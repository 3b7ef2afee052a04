// The simulated 68HC11 target (tools/hc11sim), driven the way our program
// drives a real one: a plain POSIX host on the slave side of the
// pseudo-terminal.

#include "tools/hc11sim/target.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace hc11sim;

Q_DECLARE_METATYPE(hc11sim::Options)

namespace {

// The host end of the line, as our program uses a serial device.
class Host {
public:
    explicit Host(const QString &path, speed_t speed = B9600)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        if (fd_ >= 0 && !setSpeed(speed)) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    explicit Host(const std::string &path, speed_t speed = B9600)
        : Host(QString::fromStdString(path), speed)
    {
    }
    ~Host()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    bool isOpen() const { return fd_ >= 0; }

    bool setSpeed(speed_t speed)
    {
        termios settings {};
        if (::tcgetattr(fd_, &settings) != 0)
            return false;
        ::cfmakeraw(&settings);
        ::cfsetspeed(&settings, speed);
        return ::tcsetattr(fd_, TCSANOW, &settings) == 0;
    }

    bool send(const QByteArray &bytes)
    {
        return ::write(fd_, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    }

    // What arrives until `count` bytes came or `timeoutMs` passed.
    QByteArray receive(qsizetype count, int timeoutMs)
    {
        QByteArray bytes;
        QDeadlineTimer deadline(timeoutMs);
        while (bytes.size() < count) {
            pollfd p {fd_, POLLIN, 0};
            const int remaining = static_cast<int>(deadline.remainingTime());
            if (remaining <= 0 || ::poll(&p, 1, remaining) <= 0 || !(p.revents & POLLIN))
                break;
            char buffer[256];
            const ssize_t n = ::read(fd_, buffer, static_cast<size_t>(std::min<qsizetype>(sizeof buffer, count - bytes.size())));
            if (n <= 0)
                break;
            bytes.append(buffer, n);
        }
        return bytes;
    }

    // Whatever arrives within `timeoutMs` (used to show that nothing does).
    QByteArray receiveAnything(int timeoutMs) { return receive(LLONG_MAX, timeoutMs); }

    // True once the line is dead (the target hung up): POLLHUP, or end of
    // file / EIO on reading.
    bool waitHangUp(int timeoutMs)
    {
        pollfd p {fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        if (p.revents & (POLLHUP | POLLERR))
            return true;
        char byte;
        const ssize_t n = ::read(fd_, &byte, 1);
        return n == 0 || (n < 0 && errno == EIO);
    }

private:
    int fd_ = -1;
};

QByteArray bytes(const std::vector<std::uint8_t> &v)
{
    return QByteArray(reinterpret_cast<const char *>(v.data()), static_cast<qsizetype>(v.size()));
}

QByteArray withByteFlipped(QByteArray data, qsizetype index)
{
    data[index] = static_cast<char>(data[index] ^ 0xFF);
    return data;
}

QString linkTarget(const QString &link)
{
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(link).constData(), buffer, sizeof buffer);
    return n > 0 ? QFile::decodeName(QByteArray(buffer, n)) : QString();
}

// Whether this process has `path` open.
bool processHolds(const std::string &path)
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &name : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        if (linkTarget(fds.filePath(name)) == QString::fromStdString(path))
            return true;
    return false;
}

Options loaderOptions()
{
    Options options;
    options.startInLoader = true;
    options.commandIdleGapMs = 80;  // keeps the test quick
    return options;
}

bool waitForLoaderIdle(const Target &target)
{
    return target.waitFor([&] { return target.phase() == Phase::WaitCr; }, 2000);
}

// Reads the next line the program prints on standard output.
QByteArray nextLine(QProcess &process, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!process.canReadLine() && !deadline.hasExpired())
        process.waitForReadyRead(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)));
    return process.readLine().trimmed();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestHc11Sim : public QObject {
    Q_OBJECT

private slots:
    void bootEchoesAndRecordsLineSpeed();
    void lineComesAndGoesWithoutHoldingTheSlave();
    void loadThenVerify_data();
    void loadThenVerify();
    void loadReplacesMemory();
    void loaderIgnoresStrayBytesAndUnknownCommands();
    void faults_data();
    void faults();
    void hangUpAndReconnectThroughLink();
    void program();
    void programReconnectsAfterHangUp();
};

void TestHc11Sim::bootEchoesAndRecordsLineSpeed()
{
    Target target;
    std::string error;
    QVERIFY2(target.start(&error), error.c_str());
    QCOMPARE(target.phase(), Phase::Boot);
    Host host(target.devicePath(), B1200);
    QVERIFY(host.isOpen());

    const QByteArray boot("\xff\x86\x00\x7e\x0d", 5);
    QVERIFY(host.send(boot));
    // Every byte but the leading $FF, which only sets the ROM's speed.
    QCOMPARE(host.receive(boot.size() - 1, 2000), boot.mid(1));
    // The speed changes only after every echo came, as our program does.
    QVERIFY(host.setSpeed(B9600));
    QVERIFY(waitForLoaderIdle(target));

    QVERIFY(host.send("\rL"));
    QCOMPARE(host.receive(2, 2000), QByteArray("\rL"));
    QVERIFY(host.send("abc"));
    QCOMPARE(host.receive(3, 2000), QByteArray("abc"));

    QCOMPARE(bytes(target.bootImage()), boot);
    QCOMPARE(target.bootSpeeds(), std::vector<std::uint32_t>(5, 1200));
    const std::vector<ReceivedByte> received = target.received();
    QCOMPARE(received.size(), std::size_t {10});
    for (std::size_t i = 0; i < 5; ++i) {
        QCOMPARE(received[i].phase, Phase::Boot);
        QCOMPARE(received[i].baud, 1200u);
    }
    QCOMPARE(received[5].phase, Phase::WaitCr);
    QCOMPARE(received[6].phase, Phase::Command);
    for (std::size_t i = 5; i < 10; ++i)
        QCOMPARE(received[i].baud, 9600u);
    for (std::size_t i = 7; i < 10; ++i)
        QCOMPARE(received[i].phase, Phase::Load);
    QCOMPARE(bytes(target.memory()), QByteArray("abc"));
    QCOMPARE(target.answersSent(), std::size_t {9});
}

void TestHc11Sim::lineComesAndGoesWithoutHoldingTheSlave()
{
    Target target;
    QVERIFY(target.start());
    // Nothing of ours has the slave open, so the host can take it exclusively.
    QVERIFY(!processHolds(target.slavePath()));
    {
        Host first(target.devicePath());
        QVERIFY(first.isOpen());
    }
    // No host now: the target sees EIO on its side and must live on.
    QThread::msleep(30);
    Host second(target.devicePath(), B4800);
    QVERIFY(second.isOpen());
    QVERIFY(second.send("\xff\x02"));
    QCOMPARE(second.receive(1, 2000), QByteArray("\x02"));
    QCOMPARE(target.bootSpeeds(), (std::vector<std::uint32_t> {4800, 4800}));
}

void TestHc11Sim::loadThenVerify_data()
{
    QTest::addColumn<QByteArray>("loaded");
    QTest::addColumn<QByteArray>("verified");
    QTest::addColumn<QByteArray>("answers");  // to the verified bytes
    QTest::addColumn<int>("mismatches");

    const QByteArray file("\x00\x11\x22hello\r\xff", 10);
    QTest::newRow("same file") << file << file << file << 0;
    QTest::newRow("bytes 3 and 6 differ") << QByteArray("ABCDEF") << QByteArray("ABxDEy")
                                          << QByteArray("ABCDEF") << 2;
    QTest::newRow("verify past the loaded end") << QByteArray("AB") << QByteArray("ABCD")
                                                << QByteArray("AB\xff\xff") << 2;
    QTest::newRow("verify shorter") << QByteArray("ABCD") << QByteArray("AB") << QByteArray("AB") << 0;
}

void TestHc11Sim::loadThenVerify()
{
    QFETCH(QByteArray, loaded);
    QFETCH(QByteArray, verified);
    QFETCH(QByteArray, answers);
    QFETCH(int, mismatches);

    Target target(loaderOptions());
    QVERIFY(target.start());
    Host host(target.devicePath());
    QVERIFY(host.isOpen());

    QVERIFY(host.send("\rL"));
    QCOMPARE(host.receive(2, 2000), QByteArray("\rL"));
    QVERIFY(host.send(loaded));
    QCOMPARE(host.receive(loaded.size(), 2000), loaded);
    QVERIFY(waitForLoaderIdle(target));
    QCOMPARE(bytes(target.memory()), loaded);

    QVERIFY(host.send("\rV"));
    QCOMPARE(host.receive(2, 2000), QByteArray("\rV"));
    QVERIFY(host.send(verified));
    QCOMPARE(host.receive(answers.size(), 2000), answers);
    QVERIFY(waitForLoaderIdle(target));

    QCOMPARE(target.commands(), (std::vector<std::string> {"L", "V"}));
    const std::vector<Command> log = target.commandLog();
    QCOMPARE(log[0].bytes, std::size_t(loaded.size()));
    QCOMPARE(log[1].bytes, std::size_t(verified.size()));
    QCOMPARE(log[1].mismatches, std::size_t(mismatches));
    QCOMPARE(bytes(target.memory()), loaded);
    QCOMPARE(target.answersSent(), std::size_t(4 + loaded.size() + answers.size()));
}

void TestHc11Sim::loadReplacesMemory()
{
    Target target(loaderOptions());
    QVERIFY(target.start());
    Host host(target.devicePath());
    QVERIFY(host.send("\rLABCDEF"));
    QCOMPARE(host.receive(8, 2000), QByteArray("\rLABCDEF"));
    QVERIFY(waitForLoaderIdle(target));
    QVERIFY(host.send("\rLxy"));
    QCOMPARE(host.receive(4, 2000), QByteArray("\rLxy"));
    QVERIFY(target.waitFor([&] { return bytes(target.memory()) == "xy"; }, 2000));
}

void TestHc11Sim::loaderIgnoresStrayBytesAndUnknownCommands()
{
    Target target(loaderOptions());
    QVERIFY(target.start());
    Host host(target.devicePath());

    // Bytes before a carriage return, and after an unknown letter, get no answer.
    QVERIFY(host.send("zz\rQ123"));
    QCOMPARE(host.receive(2, 2000), QByteArray("\rQ"));
    QVERIFY(waitForLoaderIdle(target));
    QCOMPARE(host.receiveAnything(50), QByteArray());
    QVERIFY(host.send("\rLab"));
    QCOMPARE(host.receive(4, 2000), QByteArray("\rLab"));

    QCOMPARE(target.commands(), (std::vector<std::string> {"Q", "L"}));
    const std::vector<Phase> expected {Phase::WaitCr, Phase::WaitCr, Phase::WaitCr, Phase::Command,
                                       Phase::Ignored, Phase::Ignored, Phase::Ignored,
                                       Phase::WaitCr, Phase::Command, Phase::Load, Phase::Load};
    QVERIFY(target.waitFor([&] { return target.received().size() == expected.size(); }, 2000));
    const std::vector<ReceivedByte> received = target.received();
    for (std::size_t i = 0; i < expected.size(); ++i)
        QCOMPARE(received[i].phase, expected[i]);
    QCOMPARE(bytes(target.memory()), QByteArray("ab"));
}

void TestHc11Sim::faults_data()
{
    QTest::addColumn<Options>("options");
    QTest::addColumn<bool>("verify");       // the command under test is a V after an L
    QTest::addColumn<QByteArray>("answers");  // to CR, the letter and the file
    QTest::addColumn<int>("quietMs");       // then nothing more for this long

    const QByteArray file("ABCDEFGH");
    const auto with = [](auto change) {
        Options options = loaderOptions();
        change(options);
        return options;
    };

    QTest::newRow("corrupt L at 3") << with([](Options &o) { o.corruptEchoAt = 3; }) << false
                                    << "\rL" + withByteFlipped(file, 2) << 100;
    QTest::newRow("corrupt L at 1") << with([](Options &o) { o.corruptEchoAt = 1; }) << false
                                    << "\rL" + withByteFlipped(file, 0) << 100;
    QTest::newRow("corrupt V at 8") << with([](Options &o) { o.corruptEchoAt = 8; }) << true
                                    << "\rV" + withByteFlipped(file, 7) << 100;
    QTest::newRow("silent after 4") << with([](Options &o) { o.silentAfter = 4; }) << false
                                    << QByteArray("\rLABCD") << 300;
    QTest::newRow("silent from the start") << with([](Options &o) { o.silentAfter = 0; }) << false
                                           << QByteArray() << 300;
    QTest::newRow("unsolicited after 3") << with([](Options &o) { o.unsolicitedAfter = 3; }) << false
                                         << QByteArray("\rLABC?!DEFGH") << 100;
    QTest::newRow("unsolicited after the letter") << with([](Options &o) { o.unsolicitedAfter = 0; })
                                                  << false << QByteArray("\rL?!ABCDEFGH") << 100;
    QTest::newRow("unsolicited text in V") << with([](Options &o) {
        o.unsolicitedAfter = 8;
        o.unsolicitedText = "<oops>";
    }) << true << QByteArray("\rVABCDEFGH<oops>") << 100;
    QTest::newRow("corrupt and unsolicited at 5") << with([](Options &o) {
        o.corruptEchoAt = 5;
        o.unsolicitedAfter = 5;
    }) << false << "\rL" + withByteFlipped(file, 4).insert(5, "?!") << 100;
    QTest::newRow("unsolicited then silent at 2") << with([](Options &o) {
        o.silentAfter = 2;
        o.unsolicitedAfter = 2;
    }) << false << QByteArray("\rLAB?!") << 300;
    QTest::newRow("paced at 9600") << with([](Options &o) { o.paceBaud = 9600; }) << false
                                   << "\rL" + file << 100;
    QTest::newRow("paced at 19200, corrupt at 2") << with([](Options &o) {
        o.paceBaud = 19200;
        o.corruptEchoAt = 2;
    }) << true << "\rV" + withByteFlipped(file, 1) << 100;
}

void TestHc11Sim::faults()
{
    QFETCH(Options, options);
    QFETCH(bool, verify);
    QFETCH(QByteArray, answers);
    QFETCH(int, quietMs);
    const QByteArray file("ABCDEFGH");

    Target target(options);
    QVERIFY(target.start());
    Host host(target.devicePath());
    QVERIFY(host.isOpen());
    std::size_t sent = 0;
    if (verify) {
        QVERIFY(host.send("\rL" + file));
        sent += 2 + file.size();
        const std::size_t extra = options.unsolicitedAfter ? options.unsolicitedText.size() : 0;
        QCOMPARE(std::size_t(host.receive(2 + file.size() + qsizetype(extra), 2000).size()),
                 2 + file.size() + extra);
        QVERIFY(waitForLoaderIdle(target));
        QCOMPARE(bytes(target.memory()), file);
    }

    const QByteArray command = QByteArray("\r") + (verify ? 'V' : 'L') + file;
    QVERIFY(host.send(command));
    sent += command.size();
    QCOMPARE(host.receive(answers.size(), 2000), answers);
    QCOMPARE(host.receiveAnything(quietMs), QByteArray());
    // Every byte was received and recorded, answered or not.
    QVERIFY(target.waitFor([&] { return target.received().size() == sent; }, 2000));
}

void TestHc11Sim::hangUpAndReconnectThroughLink()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("ttyHC11"));
    Options options = loaderOptions();
    options.hangUpAt = 3;
    options.linkPath = link.toStdString();

    Target target(options);
    std::string error;
    QVERIFY2(target.start(&error), error.c_str());
    QCOMPARE(QString::fromStdString(target.devicePath()), link);
    const std::string firstSlave = target.slavePath();
    QCOMPARE(linkTarget(link), QString::fromStdString(firstSlave));

    Host host(link);
    QVERIFY(host.isOpen());
    // Byte by byte, waiting for each answer, as our program does.
    for (const char byte : QByteArray("\rLAB")) {
        QVERIFY(host.send(QByteArray(1, byte)));
        QCOMPARE(host.receive(1, 2000), QByteArray(1, byte));
    }
    QVERIFY(host.send("C"));  // byte 3: no answer, the line drops
    QVERIFY(host.waitHangUp(2000));
    QVERIFY(target.waitFor([&] { return target.hungUp(); }, 2000));
    // CR, L, A, B, and C, on whose arrival it hung up.
    const std::vector<ReceivedByte> received = target.received();
    QCOMPARE(received.size(), std::size_t {5});
    QCOMPARE(received.back().value, std::uint8_t {'C'});
    QVERIFY(!QFileInfo(link).isSymLink());  // gone, like an unplugged adapter's

    QVERIFY2(target.reconnect(&error), error.c_str());
    QVERIFY(!target.hungUp());
    QCOMPARE(target.hangUps(), std::size_t {1});
    QVERIFY(target.slavePath() != firstSlave);
    QCOMPARE(linkTarget(link), QString::fromStdString(target.slavePath()));
    QVERIFY(target.received().empty());  // a fresh target
    QCOMPARE(target.answersSent(), std::size_t {0});

    Host again(link);
    QVERIFY(again.isOpen());
    QVERIFY(again.send("\rLABCDEF"));  // the hang-up fired once only
    QCOMPARE(again.receive(8, 2000), QByteArray("\rLABCDEF"));
    QVERIFY(target.waitFor([&] { return bytes(target.memory()) == "ABCDEF"; }, 2000));
}

void TestHc11Sim::program()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString report = dir.filePath(QStringLiteral("report.txt"));
    QProcess sim;
    sim.start(QStringLiteral(HC11SIM_PATH),
              {"--report", report, "--boot-gap", "60", "--command-gap", "80"});
    QVERIFY2(sim.waitForStarted(), qPrintable(sim.errorString()));
    const QByteArray path = nextLine(sim, 5000);
    QVERIFY2(path.startsWith("/dev/"), path.constData());

    {
        Host host(QString::fromLocal8Bit(path), B4800);
        QVERIFY(host.isOpen());
        QVERIFY(host.send("\xff\x01\x02\x03"));
        QCOMPARE(host.receive(3, 2000), QByteArray("\x01\x02\x03"));
        QThread::msleep(150);  // the boot gap
        QVERIFY(host.send("\rLhello"));
        QCOMPARE(host.receive(7, 2000), QByteArray("\rLhello"));
        // The report is rewritten once the command has ended.
        QTRY_VERIFY_WITH_TIMEOUT(readFile(report).contains("command L 5"), 3000);
    }

    sim.terminate();  // SIGTERM
    QVERIFY(sim.waitForFinished(3000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);

    const QList<QByteArray> lines = readFile(report).split('\n');
    QVERIFY2(lines.contains("device " + path), readFile(report).constData());
    QVERIFY(lines.contains("boot 4 4800"));
    QVERIFY(lines.contains("boot-bytes ff010203"));
    QVERIFY(lines.contains("command L 5"));
    QVERIFY(lines.contains("memory 68656c6c6f"));
    QVERIFY(lines.contains("received 11"));
    QVERIFY(lines.contains("answers 10"));
    QVERIFY(!QFile::exists(report + ".tmp"));
}

void TestHc11Sim::programReconnectsAfterHangUp()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("ttyHC11"));
    const QString report = dir.filePath(QStringLiteral("report.txt"));
    QProcess sim;
    sim.start(QStringLiteral(HC11SIM_PATH), {"--loader", "--hangup-at", "1", "--link", link,
                                             "--command-gap", "80", "--report", report});
    QVERIFY2(sim.waitForStarted(), qPrintable(sim.errorString()));
    QCOMPARE(nextLine(sim, 5000), link.toLocal8Bit());
    const QString firstSlave = linkTarget(link);
    {
        Host host(link);
        QVERIFY(host.isOpen());
        QVERIFY(host.send("\rL"));
        QCOMPARE(host.receive(2, 2000), QByteArray("\rL"));
        QVERIFY(host.send("A"));
        QVERIFY(host.waitHangUp(2000));
    }
    // Back after about a second, at the same link, on a new device.
    QCOMPARE(nextLine(sim, 5000), link.toLocal8Bit());
    QVERIFY(linkTarget(link) != firstSlave);
    {
        Host host(link);
        QVERIFY(host.isOpen());
        QVERIFY(host.send("\rLxy"));
        QCOMPARE(host.receive(4, 2000), QByteArray("\rLxy"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(readFile(report).contains("command L 2"), 3000);
    sim.terminate();
    QVERIFY(sim.waitForFinished(3000));
    QCOMPARE(sim.exitCode(), 0);
    const QList<QByteArray> lines = readFile(report).split('\n');
    QVERIFY(lines.contains("hangups 1"));
    QVERIFY(lines.contains("memory 7879"));
    QVERIFY(lines.contains("received 4"));
    QVERIFY(lines.contains("answers 4"));
    QVERIFY(!QFileInfo(link).isSymLink());  // removed at exit
}

QTEST_GUILESS_MAIN(TestHc11Sim)
#include "tst_hc11sim.moc"
