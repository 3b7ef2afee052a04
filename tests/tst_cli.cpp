// varnel-load, the built program, run as a user runs it: against simulated
// 68HC11 targets on pseudo-terminals, with its settings in a temporary
// configuration folder. What the targets received is the check, together
// with the exit status and the output.
#include "loading/fileimage.h"
#include "loading/srecord.h"
#include "tests/support/targetdata.h"
#include "tests/support/testhome.h"
#include "tools/hc11sim/target.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

#include <unistd.h>

using hc11sim::Phase;

namespace {

// Generous limits that only a hang reaches: these runs take seconds.
constexpr int RunLimitMs = 60'000;
constexpr int TargetWaitMs = 20'000;

const QString UserSpeed = QStringLiteral("19200");

enum Exit { Success = 0, VerifyFailed = 1, Usage = 2, FileProblem = 3, LineFailure = 4, Cancelled = 5 };

struct Finished
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
    QJsonObject port(int i) const { return json().value(QStringLiteral("ports")).toArray().at(i).toObject(); }
    QJsonObject step(int port, int i) const
    {
        return this->port(port).value(QStringLiteral("steps")).toArray().at(i).toObject();
    }
};

// A boot image as the boot ROM takes it: $FF first (sets its speed), then
// the program it stores and echoes.
QByteArray bootImageBytes()
{
    return QByteArray(1, char(0xFF)) + patternBytes(120);
}

// One Intel HEX record line: count, address, type, data, checksum (the
// two's complement of the sum of the bytes before it).
QByteArray intelHex(int type, int address, const QByteArray &data)
{
    QByteArray record;
    record += char(data.size());
    record += char(address >> 8);
    record += char(address & 0xFF);
    record += char(type);
    record += data;
    quint8 sum = 0;
    for (const char byte : record)
        sum += quint8(byte);
    record += char(-sum);
    return ':' + record.toHex().toUpper() + "\r\n";
}

} // namespace

class CliTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void commandsSucceed_data();
    void commandsSucceed();
    void settingsComeFromTheSettingsFile();
    void badInputIsAUsageError_data();
    void badInputIsAUsageError();
    void fileIsCheckedBeforeTheLine_data();
    void fileIsCheckedBeforeTheLine();
    void otherFormatsGoAsS1Records_data();
    void otherFormatsGoAsS1Records();
    void missingOrUnreadableFiles_data();
    void missingOrUnreadableFiles();
    void unreadableFileAsAnOrdinaryUser();
    void lineFailures_data();
    void lineFailures();
    void failedVerifyReportsTheFirstMismatch();
    void ctrlCMidSendSendsTheLastByte();
    void ctrlCDuringInitialiseStopsTheChain();
    void secondCtrlCStopsAtOnce();
    void stopSignalsEndEveryPortAtOnce_data();
    void stopSignalsEndEveryPortAtOnce();
    void closedOutputNeverCutsALoadShort();
    void deviceNamedDifferentlyIsInUse();
    void twoPortsLoadAtOnce();
    void progressIsRedrawnOnATerminal();
    void plainLinesIntoAPipe();
    void drainComesBeforeTheSpeedChange();
    void resetAsksForTheModemLine();
    void helpAndVersion();
    void manualPageDescribesEveryOption();

private:
    // A target on ComN (the settings file maps it).
    hc11sim::Target &addTarget(hc11sim::Options options, int com = 1);
    QString writeFile(const QString &name, const QByteArray &bytes) const;
    QProcessEnvironment environment() const;
    void start(QProcess &process, const QString &program, const QStringList &arguments) const;
    static QString sanitizerUnderTrace();
    Finished run(const QStringList &arguments);
    static Finished finish(QProcess &process);

    std::unique_ptr<TestHome> m_home;
    std::vector<std::unique_ptr<hc11sim::Target>> m_targets;
};

void CliTest::init()
{
    m_home = std::make_unique<TestHome>();
    // The user's line speed differs from the default, so a test sees that
    // it came from the settings file.
    m_home->setValue(QStringLiteral("Properties"), QStringLiteral("Settings"), UserSpeed + QStringLiteral(",n,8,1"));
    m_home->setValue(QStringLiteral("Properties"), QStringLiteral("CPU"), QStringLiteral("HC11F1"));
    writeFile(QStringLiteral("VarnelF1.bin"), bootImageBytes());
}

void CliTest::cleanup()
{
    m_targets.clear();
    m_home.reset();
}

hc11sim::Target &CliTest::addTarget(hc11sim::Options options, int com)
{
    auto target = std::make_unique<hc11sim::Target>(options);
    std::string error;
    if (!target->start(&error))
        qFatal("cannot start the simulated target: %s", error.c_str());
    m_home->mapPort(com, QString::fromStdString(target->devicePath()));
    m_targets.push_back(std::move(target));
    return *m_targets.back();
}

QString CliTest::writeFile(const QString &name, const QByteArray &bytes) const
{
    const QString path = QDir(m_home->path()).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QProcessEnvironment CliTest::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Where the program finds ~/.config/Varnel.conf: the test's own.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QFileInfo(m_home->configFile()).absolutePath());
    env.insert(QStringLiteral("HOME"), m_home->path());
    return env;
}

// In a sanitizer build the leak checker cannot run under a tracer and
// reports that as a failure; the traced run leaves it out.
QString CliTest::sanitizerUnderTrace()
{
    const QString options = qEnvironmentVariable("ASAN_OPTIONS");
    return QStringLiteral("ASAN_OPTIONS=") + options + (options.isEmpty() ? QString() : QStringLiteral(":"))
           + QStringLiteral("detect_leaks=0");
}

void CliTest::start(QProcess &process, const QString &program, const QStringList &arguments) const
{
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(m_home->path());
    process.start(program, arguments);
    if (!process.waitForStarted())
        qFatal("cannot start %s", qPrintable(program));
}

Finished CliTest::finish(QProcess &process)
{
    if (!process.waitForFinished(RunLimitMs))
        qFatal("varnel-load did not end");
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

Finished CliTest::run(const QStringList &arguments)
{
    QProcess process;
    start(process, QStringLiteral(VARNEL_LOAD_PATH), arguments);
    return finish(process);
}

// ---- each command

void CliTest::commandsSucceed_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("bootMode");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("bootSpeed"); // what Initialise streams the image at

    const QString file = QStringLiteral("prog.s19");
    QTest::newRow("init") << QStringList {QStringLiteral("--init")} << true
                          << QStringList {QStringLiteral("Initalisation complete")} << 1200;
    // The boot ROM's other speeds: the F1's fastest is 9600, the E9's 7812.
    QTest::newRow("init at the F1's fast speed")
        << QStringList {QStringLiteral("--init"), QStringLiteral("--boot-speed"), QStringLiteral("fast")} << true
        << QStringList {QStringLiteral("Initalisation complete")} << 9600;
    QTest::newRow("auto with an E9 at 7812")
        << QStringList {QStringLiteral("--auto"), QStringLiteral("--cpu"), QStringLiteral("e9"),
                        QStringLiteral("--boot-speed"), QStringLiteral("7812"), file}
        << true
        << QStringList {QStringLiteral("Initalisation complete"), QStringLiteral("Send Complete"),
                        QStringLiteral("Verify Passed")}
        << 7812;
    QTest::newRow("send") << QStringList {QStringLiteral("--send"), file} << false
                          << QStringList {QStringLiteral("Send Complete")} << 0;
    QTest::newRow("ram-only send") << QStringList {QStringLiteral("--send"), QStringLiteral("--ram-only"), file}
                                   << false << QStringList {QStringLiteral("Send Complete")} << 0;
    QTest::newRow("send and verify") << QStringList {QStringLiteral("-s"), QStringLiteral("--verify"), file} << false
                                     << QStringList {QStringLiteral("Send Complete"), QStringLiteral("Verify Passed")}
                                     << 0;
    QTest::newRow("auto") << QStringList {QStringLiteral("--auto"), file} << true
                          << QStringList {QStringLiteral("Initalisation complete"), QStringLiteral("Send Complete"),
                                          QStringLiteral("Verify Passed")}
                          << 1200;
}

void CliTest::commandsSucceed()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, bootMode);
    QFETCH(QStringList, messages);
    QFETCH(int, bootSpeed);

    hc11sim::Options options = answeringLoader();
    options.startInLoader = !bootMode;
    hc11sim::Target &target = addTarget(options);
    const QByteArray program = sRecordFile(patternBytes(300));
    writeFile(QStringLiteral("prog.s19"), program);
    writeFile(QStringLiteral("VarnelE9.bin"), bootImageBytes());

    const Finished done = run(arguments);
    QCOMPARE(done.exitCode, int(Success));
    QString expected;
    for (const QString &message : messages)
        expected += QStringLiteral("Com1: %1\n").arg(message);
    QVERIFY2(QString::fromLocal8Bit(done.out).startsWith(expected), done.out.constData());
    QVERIFY2(done.err.isEmpty(), done.err.constData());

    // The target received what each step sends, at the speeds the window uses.
    if (bootMode) {
        // The image's first character tells the boot ROM the speed: $FF at
        // 1200 or 7812, $F0 at 9600 on the F1 (AN1060, Table 3).
        QByteArray image = bootImageBytes();
        image[0] = bootSpeed == 9600 ? char(0xF0) : char(0xFF);
        QCOMPARE(toBytes(target.bootImage()), image);
        const std::vector<std::uint32_t> speeds = target.bootSpeeds();
        QVERIFY(!speeds.empty());
        QVERIFY(std::all_of(speeds.begin(), speeds.end(),
                            [&](std::uint32_t baud) { return baud == std::uint32_t(bootSpeed); }));
    }
    const bool sends = arguments.contains(QStringLiteral("--send")) || arguments.contains(QStringLiteral("-s"))
        || arguments.contains(QStringLiteral("--auto"));
    const bool verifies = arguments.contains(QStringLiteral("--verify")) || arguments.contains(QStringLiteral("--auto"));
    QVERIFY(target.waitFor([&] { return target.commands().size() == size_t(sends) + size_t(verifies); }, TargetWaitMs));
    if (sends) {
        QCOMPARE(receivedIn(target, Phase::Load), program);
        QCOMPARE(toBytes(target.memory()), program);
    }
    if (verifies) {
        QCOMPARE(receivedIn(target, Phase::Verify), program);
        QCOMPARE(target.commandLog().back().mismatches, size_t(0));
    }
    // A RAM-only stream is left out: a pseudo-terminal's drain returns at
    // once, so the simulator may read the last bytes after the port closed
    // and the line went back to the speed it had before.
    const bool streamed = arguments.contains(QStringLiteral("--ram-only"));
    for (const hc11sim::ReceivedByte &b : target.received())
        if (b.phase != Phase::Boot && !(streamed && b.phase == Phase::Load))
            QCOMPARE(b.baud, std::uint32_t(UserSpeed.toUInt()));
}

void CliTest::settingsComeFromTheSettingsFile()
{
    // Port Com2, 4800 baud, CPU HC11E9 from the file; nothing on the command line.
    m_home->setValue(QStringLiteral("Properties"), QStringLiteral("Settings"), QStringLiteral("4800,n,8,1"));
    m_home->setValue(QStringLiteral("Properties"), QStringLiteral("CommPort"), QStringLiteral("2"));
    m_home->setValue(QStringLiteral("Properties"), QStringLiteral("CPU"), QStringLiteral("HC11E9"));
    writeFile(QStringLiteral("VarnelE9.bin"), bootImageBytes());
    hc11sim::Options options = answeringLoader();
    options.startInLoader = false;
    hc11sim::Target &target = addTarget(options, 2);
    const QByteArray program = sRecordFile(patternBytes(40));
    writeFile(QStringLiteral("prog.s19"), program);

    const Finished done = run({QStringLiteral("--auto"), QStringLiteral("prog.s19")});
    QCOMPARE(done.exitCode, int(Success));
    QVERIFY(done.out.startsWith("Com2: Initalisation complete\n"));
    QCOMPARE(toBytes(target.bootImage()), bootImageBytes());
    QVERIFY(target.waitFor([&] { return target.commands().size() == 2; }, TargetWaitMs));
    QCOMPARE(receivedIn(target, Phase::Verify), program);
    QCOMPARE(target.received().back().baud, std::uint32_t(4800));

    // An option overrides the file.
    const Finished faster = run({QStringLiteral("--send"), QStringLiteral("--speed"), QStringLiteral("9600"),
                                 QStringLiteral("prog.s19")});
    QCOMPARE(faster.exitCode, int(Success));
    QVERIFY(target.waitFor([&] { return target.commands().size() == 3; }, TargetWaitMs));
    QCOMPARE(target.received().back().baud, std::uint32_t(9600));

    // A boot image of any name and folder, given on the command line.
    QVERIFY(QDir(m_home->path()).mkpath(QStringLiteral("images")));
    const QByteArray other = QByteArray(1, char(0xFF)) + patternBytes(30);
    writeFile(QStringLiteral("images/loader.bin"), other);
    QVERIFY(target.reconnect());
    m_home->mapPort(2, QString::fromStdString(target.devicePath()));
    const Finished given = run({QStringLiteral("--init"), QStringLiteral("--boot-image"), QStringLiteral("images/loader.bin")});
    QCOMPARE(given.exitCode, int(Success));
    QCOMPARE(toBytes(target.bootImage()), other);
}

// ---- each documented exit status

void CliTest::badInputIsAUsageError_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("said"); // part of the message on standard error

    const QString file = QStringLiteral("prog.s19");
    QTest::newRow("unknown option") << QStringList {QStringLiteral("--send"), QStringLiteral("--fast"), file}
                                    << QStringLiteral("Unknown option 'fast'");
    QTest::newRow("no command") << QStringList {file} << QStringLiteral("--init, --send, --verify or --auto");
    QTest::newRow("no file") << QStringList {QStringLiteral("--send")} << QStringLiteral("Give the file");
    QTest::newRow("two files") << QStringList {QStringLiteral("--send"), file, file} << QStringLiteral("one file");
    QTest::newRow("file with init alone") << QStringList {QStringLiteral("--init"), file}
                                          << QStringLiteral("sends no file");
    QTest::newRow("unmapped port") << QStringList {QStringLiteral("--send"), QStringLiteral("--port=Com7"), file}
                                   << QStringLiteral("Com7 has no serial device");
    QTest::newRow("port 0") << QStringList {QStringLiteral("--send"), QStringLiteral("-p"), QStringLiteral("Com0"), file}
                            << QStringLiteral("there is no port Com0");
    QTest::newRow("missing device") << QStringList {QStringLiteral("--send"), QStringLiteral("--port"),
                                                    QStringLiteral("/dev/ttyNOSUCH9"), file}
                                    << QStringLiteral("/dev/ttyNOSUCH9 does not exist");
    QTest::newRow("same port twice") << QStringList {QStringLiteral("--send"), QStringLiteral("--port"),
                                                     QStringLiteral("Com1"), QStringLiteral("--port"),
                                                     QStringLiteral("com1"), file}
                                     << QStringLiteral("give each port once");
    QTest::newRow("speed not a number") << QStringList {QStringLiteral("--send"), QStringLiteral("--speed"),
                                                        QStringLiteral("fast"), file}
                                        << QStringLiteral("not a speed in baud");
    QTest::newRow("speed zero") << QStringList {QStringLiteral("--send"), QStringLiteral("--speed"),
                                                QStringLiteral("0"), file}
                                << QStringLiteral("the speed must be a positive whole number");
    QTest::newRow("parity") << QStringList {QStringLiteral("--send"), QStringLiteral("--parity"),
                                            QStringLiteral("green"), file}
                            << QStringLiteral("--parity: \"green\"");
    QTest::newRow("9 data bits") << QStringList {QStringLiteral("--send"), QStringLiteral("--data-bits"),
                                                 QStringLiteral("9"), file}
                                 << QStringLiteral("9 data bits are not supported");
    QTest::newRow("1.5 stop bits") << QStringList {QStringLiteral("--send"), QStringLiteral("--stop-bits"),
                                                   QStringLiteral("1.5"), file}
                                   << QStringLiteral("1.5 stop bits are not supported");
    QTest::newRow("flow") << QStringList {QStringLiteral("--send"), QStringLiteral("--flow"), QStringLiteral("fast"),
                                          file}
                          << QStringLiteral("--flow: \"fast\"");
    QTest::newRow("cpu") << QStringList {QStringLiteral("--init"), QStringLiteral("--cpu"), QStringLiteral("HC12")}
                         << QStringLiteral("--cpu: \"HC12\"");
    QTest::newRow("boot speed the E9's ROM lacks")
        << QStringList {QStringLiteral("--init"), QStringLiteral("--cpu"), QStringLiteral("HC11E9"),
                        QStringLiteral("--boot-speed"), QStringLiteral("9600")}
        << QStringLiteral("the boot ROM of the HC11E9 downloads at: 1200, 7812, or fast");
    QTest::newRow("boot speed no ROM knows")
        << QStringList {QStringLiteral("--init"), QStringLiteral("--boot-speed"), QStringLiteral("19200")}
        << QStringLiteral("the boot ROM of the HC11F1 downloads at: 1200, 7812, 9600, or fast");
    QTest::newRow("boot speed not a speed")
        << QStringList {QStringLiteral("--init"), QStringLiteral("--boot-speed"), QStringLiteral("quick")}
        << QStringLiteral("--boot-speed: \"quick\" is none");
    QTest::newRow("boot speed without Initialise")
        << QStringList {QStringLiteral("--send"), QStringLiteral("--boot-speed"), QStringLiteral("fast"), file}
        << QStringLiteral("add --init or --auto");
    QTest::newRow("directory") << QStringList {QStringLiteral("--send"), QStringLiteral("folder")}
                               << QStringLiteral("is a directory");
    QTest::newRow("empty file") << QStringList {QStringLiteral("--verify"), QStringLiteral("empty.s19")}
                                << QStringLiteral("is empty");
    QTest::newRow("too large") << QStringList {QStringLiteral("--send"), QStringLiteral("huge.s19")}
                               << QStringLiteral("more than the %1 bytes").arg(FileImage::MaxSize);
    // Settings no pseudo-terminal can run: found by opening the port with
    // them before anything is sent.
    QTest::newRow("mark parity the device refuses")
        << QStringList {QStringLiteral("--send"), QStringLiteral("--parity"), QStringLiteral("mark"), file}
        << QStringLiteral("does not support mark parity");
    QTest::newRow("7 data bits the device refuses")
        << QStringList {QStringLiteral("--send"), QStringLiteral("--data-bits"), QStringLiteral("7"), file}
        << QStringLiteral("refused 7 data bits");
    QTest::newRow("timeout not a number") << QStringList {QStringLiteral("--send"), QStringLiteral("--timeout"),
                                                          QStringLiteral("soon"), file}
                                          << QStringLiteral("--timeout: \"soon\"");
    QTest::newRow("binary-at beyond 64 KB") << QStringList {QStringLiteral("--send"), QStringLiteral("--binary-at"),
                                                            QStringLiteral("10000"), file}
                                            << QStringLiteral("--binary-at: \"10000\"");
    QTest::newRow("read range backwards") << QStringList {QStringLiteral("--read"), QStringLiteral("FFFF-FE00"),
                                                          QStringLiteral("-o"), QStringLiteral("back.s19")}
                                          << QStringLiteral("--read: \"FFFF-FE00\" is not a range");
    QTest::newRow("read without output") << QStringList {QStringLiteral("--read"), QStringLiteral("FE00-FFFF")}
                                         << QStringLiteral("--read needs -o/--output FILE");
    QTest::newRow("run not an address") << QStringList {QStringLiteral("--run"), QStringLiteral("start")}
                                        << QStringLiteral("--run: \"start\" is not a hex address");
    QTest::newRow("reset line") << QStringList {QStringLiteral("--reset"), QStringLiteral("cts"), QStringLiteral("--init")}
                                << QStringLiteral("--reset: \"cts\" is neither dtr nor rts");
    QTest::newRow("terminal with JSON") << QStringList {QStringLiteral("--terminal"), QStringLiteral("--json")}
                                        << QStringLiteral("does not go with --json");
    QTest::newRow("refused stored setting") << QStringList {QStringLiteral("--send"), file}
                                            << QStringLiteral("The stored \"Handshaking\" value \"7\" was refused");
}

void CliTest::badInputIsAUsageError()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);

    hc11sim::Target &target = addTarget(answeringLoader());
    writeFile(QStringLiteral("prog.s19"), sRecordFile(patternBytes(40)));
    writeFile(QStringLiteral("empty.s19"), {});
    QDir(m_home->path()).mkdir(QStringLiteral("folder"));
    {
        QFile huge(QDir(m_home->path()).filePath(QStringLiteral("huge.s19")));
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(FileImage::MaxSize + 1)); // sparse: no disk used
    }
    if (QByteArray(QTest::currentDataTag()) == "refused stored setting")
        m_home->setValue(QStringLiteral("Properties"), QStringLiteral("Handshaking"), QStringLiteral("7"));

    const Finished done = run(arguments);
    QCOMPARE(done.exitCode, int(Usage));
    QVERIFY2(QString::fromLocal8Bit(done.err).contains(said), done.err.constData());
    QVERIFY2(done.err.startsWith("varnel-load: "), done.err.constData());
    QVERIFY2(done.out.isEmpty(), done.out.constData());
    QVERIFY(target.received().empty());
}

// ---- the file, checked before the line is touched

void CliTest::fileIsCheckedBeforeTheLine_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said"); // on standard error, for a refused file

    const QByteArray s1 = SRecord::s1(0x2000, "\x01\x02\x03\x04");
    const QByteArray end = SRecord::s9();
    QByteArray wrongSum = s1;
    wrongSum.back() = wrongSum.back() == '0' ? '1' : '0';

    // What the loader takes: blank lines, LF or CR line ends, lowercase
    // hex, a header record. (A trailing Ctrl+Z: tst_emulated, on our loader.)
    QTest::newRow("blank lines") << "\r\n" + s1 + "\r\n\r\n" + end + "\r\n" << int(Success) << QString();
    QTest::newRow("LF and lowercase") << s1.toLower().replace('s', 'S') + "\n" + end + "\n" << int(Success) << QString();
    QTest::newRow("CR only, S0 header") << "S00600004844521B\r" + s1 + "\r" + end << int(Success) << QString();
    // What it refuses, and so the check refuses before sending.
    QTest::newRow("no S1 record") << "S00600004844521B\r\n" + end + "\r\n" << int(Usage)
                                  << QStringLiteral("holds no S1 record");
    QTest::newRow("stray text") << s1 + "\r\nhello\r\n" + end + "\r\n" << int(Usage)
                                << QStringLiteral("prog.s19, line 2, column 1: it is not an S-record");
    QTest::newRow("Intel HEX line among S-records") << s1 + "\r\n:0100000000FF\r\n" + end << int(Usage)
                                                    << QStringLiteral("line 2, column 1");
    QTest::newRow("wrong checksum") << s1 + "\r\n" + wrongSum + "\r\n" + end << int(Usage)
                                    << QStringLiteral("line 2, column 17: its checksum is");
    QTest::newRow("not a hex digit") << QByteArray("S1072000010G0304CE\r\n") + end << int(Usage)
                                     << QStringLiteral("line 1, column 12: \"G\" is not a hex digit");
    QTest::newRow("S2 record") << s1 + "\r\nS20801200001020304CC\r\n" + end << int(Usage)
                               << QStringLiteral("line 2: an S2 record");
    QTest::newRow("S3 record") << QByteArray("S3090000200001020304CC\r\n") + end << int(Usage)
                               << QStringLiteral("line 1: an S3 record");
    QTest::newRow("record after the end") << end + "\r\n" + s1 + "\r\n" << int(Usage)
                                          << QStringLiteral("line 2: after the end record");
}

void CliTest::fileIsCheckedBeforeTheLine()
{
    QFETCH(QByteArray, file);
    QFETCH(int, status);
    QFETCH(QString, said);

    hc11sim::Target &target = addTarget(answeringLoader());
    writeFile(QStringLiteral("prog.s19"), file);
    const Finished done = run({QStringLiteral("--send"), QStringLiteral("prog.s19")});
    QCOMPARE(done.exitCode, status);
    if (status == Success) {
        QVERIFY(target.waitFor([&] { return target.commands().size() == 1; }, TargetWaitMs));
        QCOMPARE(receivedIn(target, Phase::Load), file);
        return;
    }
    QVERIFY2(QString::fromLocal8Bit(done.err).contains(said), done.err.constData());
    QVERIFY(target.received().empty());

    // --raw sends it as it is. (Not past an end record: the simulated
    // loader answers nothing after one.)
    if (file.startsWith(SRecord::s9()))
        return;
    const Finished raw = run({QStringLiteral("--send"), QStringLiteral("--raw"), QStringLiteral("prog.s19")});
    QCOMPARE(raw.exitCode, int(Success));
    QVERIFY(target.waitFor([&] { return target.commands().size() == 1; }, TargetWaitMs));
    QCOMPARE(receivedIn(target, Phase::Load), file);
}

void CliTest::otherFormatsGoAsS1Records_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("sent"); // "" when refused
    QTest::addColumn<QString>("said");

    const QByteArray data = patternBytes(20);
    const QByteArray eof = intelHex(0x01, 0, {});
    QTest::newRow("Intel HEX") << QStringList {}
                               << intelHex(0x00, 0xB600, data.left(16)) + intelHex(0x00, 0xB610, data.mid(16)) + eof
                               << SRecord::file(0xB600, data) << QString();
    // 02: a segment base of $100 paragraphs, $1000; 04: the upper 16 bits.
    QTest::newRow("Intel HEX, 02 and 04 within 64 KB")
        << QStringList {}
        << intelHex(0x04, 0, QByteArray(2, 0)) + intelHex(0x02, 0, QByteArray("\x01\x00", 2))
               + intelHex(0x00, 0xE000, data.left(4)) + eof
        << SRecord::file(0xF000, data.left(4)) << QString();
    QTest::newRow("Intel HEX beyond 64 KB") << QStringList {}
                                            << intelHex(0x04, 0, QByteArray("\x00\x01", 2))
                                                   + intelHex(0x00, 0, data.left(4)) + eof
                                            << QByteArray() << QStringLiteral("prog.s19, line 2: data at $10003");
    QTest::newRow("Intel HEX checksum") << QStringList {} << QByteArray(":0400000000010203F7\n:00000001FF\n")
                                        << QByteArray() << QStringLiteral("line 1: the checksum is wrong");
    QTest::newRow("binary") << QStringList {QStringLiteral("--binary-at"), QStringLiteral("$FE00")} << data
                            << SRecord::file(0xFE00, data) << QString();
    QTest::newRow("binary beyond 64 KB") << QStringList {QStringLiteral("--binary-at"), QStringLiteral("FFF0")}
                                         << data << QByteArray() << QStringLiteral("beyond the 68HC11's 64 KB");
}

void CliTest::otherFormatsGoAsS1Records()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, sent);
    QFETCH(QString, said);

    hc11sim::Target &target = addTarget(answeringLoader());
    writeFile(QStringLiteral("prog.s19"), file);
    const Finished done = run(QStringList {QStringLiteral("--send"), QStringLiteral("--verify")} + options
                              + QStringList {QStringLiteral("prog.s19")});
    if (sent.isEmpty()) {
        QCOMPARE(done.exitCode, int(Usage));
        QVERIFY2(QString::fromLocal8Bit(done.err).contains(said), done.err.constData());
        QVERIFY(target.received().empty());
        return;
    }
    QCOMPARE(done.exitCode, int(Success));
    QVERIFY(target.waitFor([&] { return target.commands().size() == 2; }, TargetWaitMs));
    QCOMPARE(receivedIn(target, Phase::Load), sent);
    QCOMPARE(receivedIn(target, Phase::Verify), sent);
}

void CliTest::missingOrUnreadableFiles_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("storedCpu"); // "" keeps the file's HC11F1 and its image

    QTest::newRow("missing file") << QStringList {QStringLiteral("--send"), QStringLiteral("gone.s19")}
                                  << QStringLiteral("no such file") << QString();
    QTest::newRow("missing boot image") << QStringList {QStringLiteral("--auto"), QStringLiteral("--cpu"),
                                                        QStringLiteral("HC11E9"), QStringLiteral("prog.s19")}
                                        << QStringLiteral("The boot image VarnelE9.bin was looked for in") << QString();
    QTest::newRow("missing boot image given") << QStringList {QStringLiteral("--init"), QStringLiteral("--boot-image"),
                                                              QStringLiteral("images/VarnelF1.bin")}
                                              << QStringLiteral("The boot image VarnelF1.bin was looked for in") << QString();
    QTest::newRow("CPU without boot image") << QStringList {QStringLiteral("--init"), QStringLiteral("--cpu"),
                                                            QStringLiteral("hc11a0")}
                                            << QStringLiteral("There is no boot image for the CPU \"HC11A0\"") << QString();
    // The file names a CPU as the settings dialog writes it; anything else
    // there is the default HC11F1, as in the window.
    QTest::newRow("stored CPU unknown") << QStringList {QStringLiteral("--init")}
                                        << QStringLiteral("The boot image VarnelF1.bin was looked for in")
                                        << QStringLiteral("HC11Z9");
    QTest::newRow("stored CPU a short name") << QStringList {QStringLiteral("--init")}
                                             << QStringLiteral("The boot image VarnelF1.bin was looked for in")
                                             << QStringLiteral("e9");
    QTest::newRow("stored HC11A1") << QStringList {QStringLiteral("--init")}
                                   << QStringLiteral("The boot image VarnelE9.bin was looked for in")
                                   << QStringLiteral("HC11A1");
}

void CliTest::missingOrUnreadableFiles()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);
    QFETCH(QString, storedCpu);
    if (!storedCpu.isEmpty()) {
        // Without any image, the message names the one the CPU chose.
        m_home->setValue(QStringLiteral("Properties"), QStringLiteral("CPU"), storedCpu);
        QVERIFY(QFile::remove(QDir(m_home->path()).filePath(QStringLiteral("VarnelF1.bin"))));
    }

    hc11sim::Options options = answeringLoader();
    options.startInLoader = false;
    hc11sim::Target &target = addTarget(options);
    writeFile(QStringLiteral("prog.s19"), sRecordFile(patternBytes(40)));

    const Finished done = run(arguments);
    QCOMPARE(done.exitCode, int(FileProblem));
    QVERIFY2(QString::fromLocal8Bit(done.err).contains(said), done.err.constData());
    QVERIFY(target.received().empty());
}

void CliTest::unreadableFileAsAnOrdinaryUser()
{
    // Root reads every file: the program runs as the user "nobody" here,
    // with the file in a folder it may enter.
    QTemporaryDir folder;
    QVERIFY(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                     | QFile::ReadOther | QFile::ExeOther));
    const QString path = QDir(folder.path()).filePath(QStringLiteral("secret.s19"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(sRecordFile(patternBytes(8))) > 0);
    }
    QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
    hc11sim::Target &target = addTarget(answeringLoader());

    QProcess process;
    process.setChildProcessModifier([] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(99);
    });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.path()); // no settings file: the defaults
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder.path());
    process.start(QStringLiteral(VARNEL_LOAD_PATH),
                  {QStringLiteral("--send"), QStringLiteral("--port"), QString::fromStdString(target.devicePath()),
                   path});
    QVERIFY(process.waitForStarted());
    const Finished done = finish(process);
    QVERIFY2(done.exitCode != 99, "cannot become the user nobody");
    QCOMPARE(done.exitCode, int(FileProblem));
    QVERIFY2(done.err.contains("Permission denied"), done.err.constData());
    QVERIFY(target.received().empty());
}

void CliTest::lineFailures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("bootMode");
    QTest::addColumn<int>("silentAfter"); // -1: answers everything
    QTest::addColumn<int>("hangUpAt");    // -1: stays connected
    QTest::addColumn<QString>("said");

    QTest::newRow("board silent at Initialise") << QStringList {QStringLiteral("--auto"), QStringLiteral("prog.s19")}
                                                << true << 0 << -1
                                                << QStringLiteral("The board did not answer the boot image");
    // A board that falls silent: every wait is bounded (--timeout), the
    // warning names the port, the step and the line of the file.
    QTest::newRow("silent mid-send") << QStringList {QStringLiteral("--send"), QStringLiteral("--timeout"),
                                                     QStringLiteral("0.5"), QStringLiteral("prog.s19")}
                                     << false << 30 << -1
                                     << QStringLiteral("Com1: Send: the board fell silent at line 1, column 31");
    QTest::newRow("silent mid-verify, JSON") << QStringList {QStringLiteral("--verify"), QStringLiteral("--json"),
                                                             QStringLiteral("--timeout"), QStringLiteral("0.5"),
                                                             QStringLiteral("prog.s19")}
                                             << false << 50 << -1 << QStringLiteral("Verify: the board fell silent at line 2");
    QTest::newRow("silent to a RAM-only send") << QStringList {QStringLiteral("--send"), QStringLiteral("--ram-only"),
                                                               QStringLiteral("--timeout"), QStringLiteral("0.5"),
                                                               QStringLiteral("prog.s19")}
                                               << false << 0 << -1
                                               << QStringLiteral("did not answer the carriage return within 0.5 s");
    // A pseudo-terminal has no modem lines: --reset says so, and nothing
    // after it runs.
    QTest::newRow("reset without modem lines") << QStringList {QStringLiteral("--reset"), QStringLiteral("dtr"),
                                                               QStringLiteral("--auto"), QStringLiteral("prog.s19")}
                                               << true << -1 << -1
                                               << QStringLiteral("DTR cannot be set: the device has no modem lines");
    QTest::newRow("line lost mid-send") << QStringList {QStringLiteral("--send"), QStringLiteral("prog.s19")} << false
                                        << -1 << 10 << QStringLiteral("Com1");
    QTest::newRow("not a serial device") << QStringList {QStringLiteral("--send"), QStringLiteral("--port"),
                                                         QStringLiteral("./prog.s19"), QStringLiteral("prog.s19")}
                                         << false << -1 << -1 << QStringLiteral("it is not a serial device");
}

void CliTest::lineFailures()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, bootMode);
    QFETCH(int, silentAfter);
    QFETCH(int, hangUpAt);
    QFETCH(QString, said);

    hc11sim::Options options = answeringLoader();
    options.startInLoader = !bootMode;
    if (silentAfter >= 0)
        options.silentAfter = size_t(silentAfter);
    if (hangUpAt >= 0)
        options.hangUpAt = size_t(hangUpAt);
    hc11sim::Target &target = addTarget(options);
    writeFile(QStringLiteral("prog.s19"), sRecordFile(patternBytes(40)));

    const Finished done = run(arguments);
    QCOMPARE(done.exitCode, int(LineFailure));
    QVERIFY2(QString::fromLocal8Bit(done.err).contains(said), done.err.constData());
    // The chain stops at the failed step: no command after a failed Initialise.
    if (bootMode)
        QVERIFY(target.commands().empty());
    if (arguments.contains(QStringLiteral("--reset")))
        QVERIFY(target.received().empty());
}

void CliTest::failedVerifyReportsTheFirstMismatch()
{
    hc11sim::Options options = answeringLoader();
    options.corruptEchoAt = 5; // file byte 5, offset 4
    addTarget(options);
    writeFile(QStringLiteral("prog.s19"), sRecordFile(patternBytes(40)));

    const Finished done = run({QStringLiteral("--send"), QStringLiteral("--verify"), QStringLiteral("--json"),
                               QStringLiteral("prog.s19")});
    QCOMPARE(done.exitCode, int(VerifyFailed));
    QCOMPARE(done.json().value(QStringLiteral("exitStatus")).toInt(), int(VerifyFailed));
    QCOMPARE(done.port(0).value(QStringLiteral("port")).toString(), QStringLiteral("Com1"));
    // The Send compares too; it runs to the end of the file, and the
    // failed step ends the chain.
    const QJsonObject send = done.step(0, 0);
    QCOMPARE(send.value(QStringLiteral("message")).toString(), QStringLiteral("Send Failed"));
    QCOMPARE(send.value(QStringLiteral("outcome")).toString(), QStringLiteral("failed"));
    QCOMPARE(send.value(QStringLiteral("firstMismatch")).toInt(), 4);
    QCOMPARE(send.value(QStringLiteral("bytes")).toInt(), int(sRecordFile(patternBytes(40)).size()));
    QCOMPARE(done.port(0).value(QStringLiteral("steps")).toArray().size(), 1);
}

// ---- Ctrl+C

void CliTest::ctrlCMidSendSendsTheLastByte()
{
    hc11sim::Options options = answeringLoader();
    options.paceBaud = 9600; // about 2 ms a byte: the send takes seconds
    hc11sim::Target &target = addTarget(options);
    const QByteArray program = sRecordFile(patternBytes(1500));
    writeFile(QStringLiteral("prog.s19"), program);

    QProcess process;
    start(process, QStringLiteral(VARNEL_LOAD_PATH), {QStringLiteral("--send"), QStringLiteral("prog.s19")});
    QVERIFY(target.waitFor([&] { return receivedIn(target, Phase::Load).size() >= 20; }, TargetWaitMs));
    ::kill(pid_t(process.processId()), SIGINT);
    const Finished done = finish(process);

    QCOMPARE(done.exitCode, int(Cancelled));
    QCOMPARE(done.out.left(done.out.indexOf('\n') + 1), QByteArray("Com1: Send Cancelled\n"));
    QVERIFY2(done.err.contains("cancelling"), done.err.constData());
    // Bytes 1..k, then the file's last byte, and nothing else.
    const QByteArray got = receivedIn(target, Phase::Load);
    QVERIFY(got.size() >= 21 && got.size() < program.size());
    QCOMPARE(got.chopped(1), program.left(got.size() - 1));
    QCOMPARE(got.back(), program.back());
}

void CliTest::ctrlCDuringInitialiseStopsTheChain()
{
    hc11sim::Options options = answeringLoader();
    options.startInLoader = false;
    options.paceBaud = 1200; // the boot echoes take about three seconds
    hc11sim::Target &target = addTarget(options);
    const QByteArray image = QByteArray(1, char(0xFF)) + patternBytes(400);
    writeFile(QStringLiteral("VarnelF1.bin"), image);
    writeFile(QStringLiteral("prog.s19"), sRecordFile(patternBytes(40)));

    QProcess process;
    start(process, QStringLiteral(VARNEL_LOAD_PATH), {QStringLiteral("--auto"), QStringLiteral("prog.s19")});
    QVERIFY(target.waitFor([&] { return target.answersSent() >= 5; }, TargetWaitMs));
    ::kill(pid_t(process.processId()), SIGINT);
    const Finished done = finish(process);

    // Initialise cannot be cancelled: it ends, then nothing more is sent.
    QCOMPARE(done.exitCode, int(Cancelled));
    QCOMPARE(done.out.left(done.out.indexOf('\n') + 1), QByteArray("Com1: Initalisation complete\n"));
    QCOMPARE(toBytes(target.bootImage()), image);
    QCOMPARE(target.answersSent(), std::size_t(image.size() - 1));
    QVERIFY(target.commands().empty());
    QCOMPARE(receivedIn(target, Phase::WaitCr), QByteArray());
}

void CliTest::secondCtrlCStopsAtOnce()
{
    // A long boot image echoed at the pace of a 1200-baud line: Initialise
    // would take seconds to end. The first Ctrl+C leaves it running (it
    // cannot be cancelled); the second stops it while the board is still
    // answering.
    hc11sim::Options options = answeringLoader();
    options.startInLoader = false;
    options.paceBaud = 1200;
    hc11sim::Target &target = addTarget(options);
    const QByteArray image = QByteArray(1, char(0xFF)) + patternBytes(1000);
    writeFile(QStringLiteral("VarnelF1.bin"), image);

    QProcess process;
    start(process, QStringLiteral(VARNEL_LOAD_PATH), {QStringLiteral("--init"), QStringLiteral("--json")});
    QVERIFY(target.waitFor([&] { return target.answersSent() >= 5; }, TargetWaitMs));
    ::kill(pid_t(process.processId()), SIGINT);
    QVERIFY(target.waitFor([&] { return target.answersSent() >= 10; }, TargetWaitMs));
    ::kill(pid_t(process.processId()), SIGINT);
    const Finished done = finish(process);
    const std::size_t answeredAtExit = target.answersSent();

    QCOMPARE(done.exitCode, int(Cancelled));
    QVERIFY2(done.err.contains("cancelling") && done.err.contains("stopping at once"), done.err.constData());
    QCOMPARE(done.step(0, 0).value(QStringLiteral("outcome")).toString(), QStringLiteral("cancelled"));
    QVERIFY2(answeredAtExit < std::size_t(image.size() - 1),
             qPrintable(QStringLiteral("the board had answered all %1 bytes").arg(answeredAtExit)));
}

void CliTest::stopSignalsEndEveryPortAtOnce_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("bootMode");
    QTest::newRow("SIGTERM during Send") << QStringList {QStringLiteral("--send"), QStringLiteral("prog.s19")} << false;
    QTest::newRow("SIGTERM during Initialise") << QStringList {QStringLiteral("--auto"), QStringLiteral("prog.s19")}
                                               << true;
}

void CliTest::stopSignalsEndEveryPortAtOnce()
{
    // Two boards answering every byte at 1200 baud: the boot image or the
    // file would take many seconds more. (A second Ctrl+C: secondCtrlCStopsAtOnce.)
    QFETCH(QStringList, arguments);
    QFETCH(bool, bootMode);
    hc11sim::Options options = answeringLoader();
    options.paceBaud = 1200;
    options.startInLoader = !bootMode;
    hc11sim::Target &first = addTarget(options, 1);
    hc11sim::Target &second = addTarget(options, 2);
    const QByteArray image = QByteArray(1, char(0xFF)) + patternBytes(1000);
    writeFile(QStringLiteral("VarnelF1.bin"), image);
    const QByteArray program = sRecordFile(patternBytes(600));
    writeFile(QStringLiteral("prog.s19"), program);

    QProcess process;
    start(process, QStringLiteral(VARNEL_LOAD_PATH),
          QStringList {QStringLiteral("-p"), QStringLiteral("Com1"), QStringLiteral("-p"), QStringLiteral("Com2")}
              + arguments);
    const auto started = [&](const hc11sim::Target &target) {
        return bootMode ? target.answersSent() >= 10 : receivedIn(target, Phase::Load).size() >= 10;
    };
    for (hc11sim::Target *target : {&first, &second})
        QVERIFY(target->waitFor([&] { return started(*target); }, TargetWaitMs));
    ::kill(pid_t(process.processId()), SIGTERM);
    const Finished done = finish(process);

    QCOMPARE(done.exitCode, int(Cancelled));
    QVERIFY2(done.err.contains("stopping at once"), done.err.constData());
    // Nothing more went out: neither board got the rest.
    for (hc11sim::Target *target : {&first, &second}) {
        // The boot image goes to the driver at once: the board's answers tell
        // how far it got.
        const qsizetype got = bootMode ? qsizetype(target->answersSent()) : receivedIn(*target, Phase::Load).size();
        const qsizetype whole = bootMode ? image.size() : program.size();
        QVERIFY2(got < whole / 2, qPrintable(QStringLiteral("%1 of %2").arg(got).arg(whole)));
        QVERIFY(target->commands().size() <= size_t(!bootMode));
    }
    // And no lock file stays behind for either device.
    for (const QString &folder : {QStringLiteral("/run/lock"), QStringLiteral("/var/lock"), QDir::tempPath()})
        for (hc11sim::Target *target : {&first, &second}) {
            const QString name = QFileInfo(QString::fromStdString(target->devicePath())).fileName();
            QVERIFY2(QDir(folder).entryList({QStringLiteral("LCK..*") + name}).isEmpty(), qPrintable(folder));
        }
}

void CliTest::closedOutputNeverCutsALoadShort()
{
    // Standard output read by nobody: closed before the first line. Both
    // boards still get the whole file, and the status says output was lost.
    addTarget(answeringLoader(), 1);
    addTarget(answeringLoader(), 2);
    const QByteArray program = sRecordFile(patternBytes(300));
    writeFile(QStringLiteral("prog.s19"), program);

    QProcess process;
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(m_home->path());
    process.setStandardOutputFile(QProcess::nullDevice()); // replaced by a closed pipe below
    process.setChildProcessModifier([] {
        int ends[2];
        if (::pipe(ends) != 0)
            ::_exit(99);
        ::close(ends[0]); // no reader: a write gets EPIPE (or SIGPIPE)
        ::dup2(ends[1], STDOUT_FILENO);
        ::close(ends[1]);
    });
    process.start(QStringLiteral(VARNEL_LOAD_PATH), {QStringLiteral("--send"), QStringLiteral("--verify"),
                                                     QStringLiteral("-p"), QStringLiteral("Com1"), QStringLiteral("-p"),
                                                     QStringLiteral("Com2"), QStringLiteral("prog.s19")});
    QVERIFY(process.waitForStarted());
    const Finished done = finish(process);

    QCOMPARE(done.exitCode, 8 + int(Success));
    QVERIFY2(done.err.contains("standard output was closed or full"), done.err.constData());
    for (const auto &target : m_targets) {
        QVERIFY(target->waitFor([&] { return target->commands().size() == 2; }, TargetWaitMs));
        QCOMPARE(receivedIn(*target, Phase::Load), program);
        QCOMPARE(receivedIn(*target, Phase::Verify), program);
    }
}

void CliTest::deviceNamedDifferentlyIsInUse()
{
    // The first load holds the device by its own path; the second names it
    // through a link (as /dev/serial/by-id/... does) and through ComN.
    hc11sim::Options options = answeringLoader();
    options.paceBaud = 1200;
    hc11sim::Target &target = addTarget(options);
    const QString device = QString::fromStdString(target.devicePath());
    const QString link = QDir(m_home->path()).filePath(QStringLiteral("by-id-link"));
    QVERIFY(QFile::link(device, link));
    writeFile(QStringLiteral("prog.s19"), sRecordFile(patternBytes(300)));

    QProcess first;
    start(first, QStringLiteral(VARNEL_LOAD_PATH), {QStringLiteral("--send"), QStringLiteral("-p"), device,
                                                    QStringLiteral("prog.s19")});
    QVERIFY(target.waitFor([&] { return receivedIn(target, Phase::Load).size() >= 5; }, TargetWaitMs));
    m_home->mapPort(3, link);
    for (const QString &name : {link, QStringLiteral("Com3")}) {
        const Finished second = run({QStringLiteral("--send"), QStringLiteral("-p"), name, QStringLiteral("prog.s19")});
        QCOMPARE(second.exitCode, int(LineFailure));
        QVERIFY2(second.err.contains("in use by another program"), second.err.constData());
    }
    ::kill(pid_t(first.processId()), SIGTERM);
    QCOMPARE(finish(first).exitCode, int(Cancelled));
    // Only the first load's bytes reached the board, in order.
    const QByteArray got = receivedIn(target, Phase::Load);
    QCOMPARE(got, sRecordFile(patternBytes(300)).left(got.size()));
}

// ---- several ports

void CliTest::twoPortsLoadAtOnce()
{
    hc11sim::Options options = answeringLoader();
    options.paceBaud = 9600;
    hc11sim::Target &first = addTarget(options, 1);
    hc11sim::Target &second = addTarget(options, 2);
    const QByteArray program = sRecordFile(patternBytes(600));
    writeFile(QStringLiteral("prog.s19"), program);

    QProcess process;
    start(process, QStringLiteral(VARNEL_LOAD_PATH),
          {QStringLiteral("--send"), QStringLiteral("--verify"), QStringLiteral("--json"), QStringLiteral("-p"),
           QStringLiteral("Com1"), QStringLiteral("--port"), QString::fromStdString(second.devicePath()),
           QStringLiteral("prog.s19")});
    // Both boards are loading at one moment: the ports run at the same time.
    const auto loading = [&](const hc11sim::Target &target) {
        const qsizetype n = receivedIn(target, Phase::Load).size();
        return n > 0 && n < program.size();
    };
    QVERIFY(QTest::qWaitFor([&] { return loading(first) && loading(second); }, TargetWaitMs));
    const Finished done = finish(process);

    QCOMPARE(done.exitCode, int(Success));
    for (hc11sim::Target *target : {&first, &second}) {
        QCOMPARE(receivedIn(*target, Phase::Load), program);
        QCOMPARE(receivedIn(*target, Phase::Verify), program);
    }
    const QJsonArray ports = done.json().value(QStringLiteral("ports")).toArray();
    QCOMPARE(ports.size(), 2);
    QCOMPARE(done.port(0).value(QStringLiteral("port")).toString(), QStringLiteral("Com1"));
    QCOMPARE(done.port(1).value(QStringLiteral("device")).toString(), QString::fromStdString(second.devicePath()));
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(done.port(i).value(QStringLiteral("status")).toString(), QStringLiteral("success"));
        QCOMPARE(done.step(i, 1).value(QStringLiteral("message")).toString(), QStringLiteral("Verify Passed"));
        QVERIFY(done.step(i, 1).value(QStringLiteral("firstMismatch")).isNull());
    }
}

// ---- output

void CliTest::progressIsRedrawnOnATerminal()
{
    if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
        QFAIL("script (util-linux) is not installed: scripts/install-deps.sh installs it");
    hc11sim::Options options = answeringLoader();
    options.paceBaud = 9600;
    hc11sim::Target &first = addTarget(options, 1);
    addTarget(options, 2);
    writeFile(QStringLiteral("prog.s19"), sRecordFile(patternBytes(300)));

    // script(1) runs the program on a pseudo-terminal of its own and copies
    // what it writes there.
    QProcess process;
    start(process, QStringLiteral("script"),
          {QStringLiteral("-qfec"),
           QStringLiteral(VARNEL_LOAD_PATH " --send -p Com1 -p Com2 prog.s19"),
           QStringLiteral("/dev/null")});
    const Finished done = finish(process);
    QCOMPARE(done.exitCode, int(Success));
    QVERIFY(!receivedIn(first, Phase::Load).isEmpty());

    const QString screen = QString::fromLocal8Bit(done.out);
    // Two progress lines, redrawn in place: the cursor goes up two lines.
    QVERIFY2(screen.count(QStringLiteral("\x1b[2A")) >= 2, qPrintable(screen));
    static const QRegularExpression progress(
        QStringLiteral("\x1b\\[2KCom1  Send +[ 0-9]{3}%  [0-9]+/[0-9]+ bytes  [0-9]+ B/s  [0-9]+:[0-9]{2} left"));
    QVERIFY2(progress.match(screen).hasMatch(), qPrintable(screen));
    QVERIFY(screen.contains(QStringLiteral("Com1: Send Complete")));
    QVERIFY(screen.contains(QStringLiteral("Com2: Send Complete")));
}

void CliTest::plainLinesIntoAPipe()
{
    addTarget(answeringLoader(), 1);
    addTarget(answeringLoader(), 2);
    writeFile(QStringLiteral("prog.s19"), sRecordFile(patternBytes(300)));

    const Finished done = run({QStringLiteral("--send"), QStringLiteral("--verify"), QStringLiteral("-p"),
                               QStringLiteral("Com2"), QStringLiteral("prog.s19")});
    QCOMPARE(done.exitCode, int(Success));
    QVERIFY2(!done.out.contains('\x1b') && !done.out.contains('\r'), done.out.constData());
    const QStringList lines = QString::fromLocal8Bit(done.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), QStringLiteral("Com2: Send Complete"));
    QCOMPARE(lines.at(1), QStringLiteral("Com2: Verify Passed"));
    QVERIFY2(lines.at(2).startsWith(QStringLiteral("Com2 (/dev/pts/")) && lines.at(2).contains(QStringLiteral("succeeded")),
             qPrintable(lines.at(2)));
}

// ---- the drain before the speed changes back

void CliTest::drainComesBeforeTheSpeedChange()
{
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        QFAIL("strace is not installed: scripts/install-deps.sh installs it");
    {
        QProcess probe;
        probe.start(QStringLiteral("strace"), {QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("true")});
        if (!probe.waitForFinished(RunLimitMs) || probe.exitCode() != 0)
            QSKIP(qPrintable(QStringLiteral("strace cannot trace here (ptrace refused?): ")
                             + QString::fromLocal8Bit(probe.readAllStandardError()).trimmed()));
    }
    hc11sim::Options options;
    options.startInLoader = false;
    addTarget(options);
    const QString trace = QDir(m_home->path()).filePath(QStringLiteral("trace"));

    QProcess process;
    start(process, QStringLiteral("strace"),
          {QStringLiteral("-f"), QStringLiteral("-e"), QStringLiteral("trace=ioctl,write,close"), QStringLiteral("-o"),
           trace, QStringLiteral("env"), sanitizerUnderTrace(), QStringLiteral(VARNEL_LOAD_PATH),
           QStringLiteral("--init")});
    const Finished done = finish(process);
    QCOMPARE(done.exitCode, int(Success));

    QFile file(trace);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'));
    // The port: the descriptor set to 1200 baud.
    static const QRegularExpression bootSpeed(QStringLiteral("ioctl\\((\\d+), [^,]*\\bTCSETS2?\\b.*c_cflag=B1200\\b"));
    qsizetype at = 0;
    QString fd;
    for (; at < lines.size() && fd.isEmpty(); ++at)
        if (const QRegularExpressionMatch m = bootSpeed.match(lines.at(at)); m.hasMatch())
            fd = m.captured(1);
    QVERIFY2(!fd.isEmpty(), "the port was never set to 1200 baud");

    const QString on = QStringLiteral("(") + fd + QStringLiteral(", ");
    const QRegularExpression userSpeed(QStringLiteral("ioctl\\(%1, [^,]*\\bTCSETS2?\\b.*c_cflag=B%2\\b").arg(fd, UserSpeed));
    qsizetype lastWrite = -1, drain = -1, speedBack = -1, closed = -1;
    for (; at < lines.size(); ++at) {
        const QString &line = lines.at(at);
        if (line.contains(QStringLiteral("write") + on) && speedBack < 0)
            lastWrite = at;
        else if (line.contains(QStringLiteral("ioctl") + on + QStringLiteral("TCSBRK")) && speedBack < 0)
            drain = at;
        else if (speedBack < 0 && userSpeed.match(line).hasMatch())
            speedBack = at;
        else if (line.contains(QStringLiteral("close(") + fd + QLatin1Char(')'))) {
            closed = at;
            break;
        }
    }
    QVERIFY2(lastWrite > 0, "the boot image was not written to the port");
    QVERIFY2(speedBack > 0, "the user's speed was not set again");
    QVERIFY2(closed > speedBack, "the port was not closed after the speed change");
    QVERIFY2(drain > lastWrite && drain < speedBack,
             qPrintable(QStringLiteral("no drain (TCSBRK) between the last write (line %1) and the speed change "
                                       "(line %2)")
                            .arg(lastWrite + 1)
                            .arg(speedBack + 1)));
}

void CliTest::resetAsksForTheModemLine()
{
    // --reset asks the driver to set the line, then to clear it after the
    // pulse; a pseudo-terminal refuses the first request, and the refusal is
    // what the user reads. (With an adapter the same requests succeed.)
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        QFAIL("strace is not installed: scripts/install-deps.sh installs it");
    {
        QProcess probe;
        probe.start(QStringLiteral("strace"), {QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("true")});
        if (!probe.waitForFinished(RunLimitMs) || probe.exitCode() != 0)
            QSKIP("strace cannot trace here");
    }
    hc11sim::Target &target = addTarget(answeringLoader());
    const QString trace = QDir(m_home->path()).filePath(QStringLiteral("trace"));
    QProcess process;
    start(process, QStringLiteral("strace"),
          {QStringLiteral("-f"), QStringLiteral("-e"), QStringLiteral("trace=ioctl"), QStringLiteral("-o"), trace,
           QStringLiteral("env"), sanitizerUnderTrace(), QStringLiteral(VARNEL_LOAD_PATH), QStringLiteral("--reset"),
           QStringLiteral("rts"), QStringLiteral("--reset-pulse"), QStringLiteral("20"), QStringLiteral("--init")});
    const Finished done = finish(process);
    QCOMPARE(done.exitCode, int(LineFailure));
    QVERIFY2(done.err.contains("RTS cannot be set: the device has no modem lines"), done.err.constData());
    QFile file(trace);
    QVERIFY(file.open(QIODevice::ReadOnly));
    static const QRegularExpression request(QStringLiteral("ioctl\\(\\d+, TIOCMBIS, \\[TIOCM_RTS\\]\\)\\s*= -1"));
    QVERIFY2(request.match(QString::fromLocal8Bit(file.readAll())).hasMatch(), "no TIOCMBIS request for RTS");
    QVERIFY(target.received().empty());
}

// ---- help, version, manual page

void CliTest::helpAndVersion()
{
    const Finished help = run({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    for (const char *text : {"--init", "--send", "--verify", "--auto", "--port", "--json", "Exit status:",
                             "5  cancelled by Ctrl+C"})
        QVERIFY2(help.out.contains(text), text);
    const Finished version = run({QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out, QByteArray("varnel-load " VARNEL_VERSION "\n"));
}

void CliTest::manualPageDescribesEveryOption()
{
    // The manual page is written by hand: every option --help lists, and
    // every exit status, must be in it.
    QFile page(QStringLiteral(VARNEL_LOAD_MANPAGE));
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString manual = QString::fromUtf8(page.readAll()).replace(QStringLiteral("\\-"), QStringLiteral("-"));
    const Finished help = run({QStringLiteral("--help")});
    static const QRegularExpression option(QStringLiteral("^  (?:-\\w, )?(--[a-z-]+)"), QRegularExpression::MultilineOption);
    int options = 0;
    for (auto match = option.globalMatch(QString::fromLocal8Bit(help.out)); match.hasNext(); ++options) {
        const QString name = match.next().captured(1);
        QVERIFY2(manual.contains(name), qPrintable(name + QStringLiteral(" is not in the manual page")));
    }
    QVERIFY(options >= 15);
    for (int status = 0; status <= 5; ++status)
        QVERIFY2(manual.contains(QStringLiteral(".B %1\n").arg(status)), qPrintable(QString::number(status)));

    // The exit statuses have one table (the program's, which --help prints);
    // the README copies it row for row.
    QFile readme(QStringLiteral(VARNEL_README));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    const QString readmeText = QString::fromUtf8(readme.readAll());
    static const QRegularExpression row(QStringLiteral("^  ([0-9])  (.+)$"), QRegularExpression::MultilineOption);
    int rows = 0;
    for (auto match = row.globalMatch(QString::fromLocal8Bit(help.out)); match.hasNext(); ++rows) {
        const QRegularExpressionMatch m = match.next();
        const QString line = QStringLiteral("| %1 | %2 |").arg(m.captured(1), m.captured(2));
        QVERIFY2(readmeText.contains(line), qPrintable(line + QStringLiteral(" is not in the README")));
    }
    QCOMPARE(rows, 6);
}

QTEST_GUILESS_MAIN(CliTest)
#include "tst_cli.moc"
