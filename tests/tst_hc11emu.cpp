// The emulated 68HC11 behind the pseudo-terminal (hc11sim --emulate): a
// plain POSIX host on the slave side streams boot images, assembled at
// build time, into the boot ROM and talks to the program it started, at
// the speeds it sets on the line. The emulated clock runs ten times faster
// than real time to keep the tests quick; nothing here depends on timing
// beyond the generous limits of the waits.

#include "tests/support/emulatorpace.h"
#include "tests/support/ptyhost.h"
#include "tools/hc11sim/emulator.h"
#include "tools/hc11sim/linesampling.h"
#include "tools/hc11sim/linespeed.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace hc11sim;

namespace {

// At most ten times real time.
double speedUp()
{
    return emulatorSpeedUp(10.0);
}
// Long enough for what the tests wait for at ten times real time; longer
// when the chip runs slower.
const int kWaitMs = int(5000 * qMax(1.0, 10.0 / speedUp()));


QByteArray program(const char *name)
{
    QFile file(QStringLiteral(HC11_PROGRAM_DIR "/%1.bin").arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray bootImage(const QByteArray &program)
{
    return QByteArray(1, '\xFF') + program;
}

// The same image sent at 1200 baud as the boot ROM's SCI reads it: the $FF
// at its starting 7812 baud as $C0 (AN1060, Figure 2: $C0 or $E0), then
// the program at 1200.
QByteArray bootImageRead(const QByteArray &program)
{
    return QByteArray(1, '\xC0') + program;
}

EmulatorOptions fastChip(Variant variant = Variant::E9)
{
    EmulatorOptions options;
    options.variant = variant;
    options.speedUp = speedUp();
    return options;
}

bool waitForProgram(const Emulator &emulator)
{
    return emulator.waitFor([&] { return !emulator.snapshot().inBootRom; }, kWaitMs);
}

std::size_t bootCharacters(const EmulatorSnapshot &snapshot)
{
    return static_cast<std::size_t>(std::count_if(snapshot.line.begin(), snapshot.line.end(),
                                                  [](const LineCharacter &c) { return c.boot; }));
}

QByteArray bootBytes(const EmulatorSnapshot &snapshot)
{
    QByteArray bytes;
    for (const LineCharacter &c : snapshot.line)
        if (c.boot && c.sampled.received)
            bytes.append(static_cast<char>(c.sampled.value));
    return bytes;
}

QByteArray nextLine(QProcess &process, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!process.canReadLine() && !deadline.hasExpired())
        process.waitForReadyRead(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)));
    return process.readLine().trimmed();
}

// Sets the line of `path` (a host has it open) to any rate, as a host
// would for the boot ROM's 7812 baud.
bool setHostSpeed(const std::string &path, std::uint32_t baud)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = setLineSpeed(fd, baud);
    ::close(fd);
    return ok;
}

// Writes a command to the process and waits until the report shows `what`.
bool reportShows(const QString &report, const QByteArray &what, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QFile file(report);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(what))
            return true;
        QThread::msleep(10);
    }
    return false;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestHc11Emu : public QObject {
    Q_OBJECT

private slots:
    void characterAtAnotherSpeed_data();
    void characterAtAnotherSpeed();
    void bootThenProgramAnswers();
    void pauseMidImageStartsTheProgramEarly();
    void fullRamStartsTheProgramAtOnce_data();
    void fullRamStartsTheProgramAtOnce();
    void hostChangingSpeedTooEarlyGarblesTheImage();
    void programReportsWhatTheLoaderWrote();
    void programRejectsWrongUse_data();
    void programRejectsWrongUse();
    void bootSpeeds_data();
    void bootSpeeds();
    void breakAtReset_data();
    void breakAtReset();
    void pinsFromStandardInput();
    void speedUpBeyondTheMachine();
};

// What a receiver makes of a character framed at another speed.
void TestHc11Emu::characterAtAnotherSpeed_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<double>("sender");
    QTest::addColumn<double>("receiver");
    QTest::addColumn<bool>("received");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("framingError");
    QTest::newRow("same speed") << 0x41 << 9600.0 << 9600.0 << true << 0x41 << false;
    QTest::newRow("within tolerance (9600 vs the SCI's 9615)") << 0xA5 << 9600.0 << 9615.4 << true << 0xA5 << false;
    // The start bit lasts eight receiver bits: they read 0, then data bit 0.
    QTest::newRow("1200 into 9600") << 0x41 << 1200.0 << 9600.0 << true << 0x80 << false;
    QTest::newRow("$00 at 1200 into 9600: a break") << 0x00 << 1200.0 << 9600.0 << true << 0x00 << true;
    // The whole character passes within the start bit and the first data bit.
    QTest::newRow("9600 into 1200") << 0x41 << 9600.0 << 1200.0 << true << 0xFF << false;
    QTest::newRow("19200 into 9600: start bit too short") << 0x41 << 19200.0 << 9600.0 << false << 0 << false;
}

void TestHc11Emu::characterAtAnotherSpeed()
{
    QFETCH(int, byte);
    QFETCH(double, sender);
    QFETCH(double, receiver);
    QFETCH(bool, received);
    QFETCH(int, value);
    QFETCH(bool, framingError);
    const SampledCharacter c = sampleCharacter(static_cast<std::uint8_t>(byte), sender, receiver);
    QCOMPARE(c.received, received);
    if (received) {
        QCOMPARE(c.value, value);
        QCOMPARE(c.framingError, framingError);
    }
}

// echo.s through the boot ROM at 1200 baud: each image byte echoed, the
// program started after the idle line; it sets 9600 baud and answers each
// character plus one. A character sent at 1200 then arrives as garbage and
// so does the answer.
void TestHc11Emu::bootThenProgramAnswers()
{
    const QByteArray echo = program("echo");
    QVERIFY(!echo.isEmpty());
    Emulator emulator(fastChip());
    std::string error;
    QVERIFY2(emulator.start(&error), error.c_str());
    PtyHost host(emulator.devicePath(), B1200);
    QVERIFY(host.isOpen());

    QVERIFY(host.send(bootImage(echo)));
    QCOMPARE(host.receive(echo.size(), kWaitMs), echo);  // the $FF is not echoed
    QVERIFY(waitForProgram(emulator));
    EmulatorSnapshot s = emulator.snapshot();
    QCOMPARE(bootBytes(s), bootImageRead(echo));
    QCOMPARE(s.state, CpuState::Running);

    QVERIFY(host.setSpeed(B9600));
    QVERIFY(host.send("ABC"));
    QCOMPARE(host.receive(3, kWaitMs), QByteArray("BCD"));

    QVERIFY(host.setSpeed(B1200));
    QVERIFY(host.send("A"));
    const QByteArray answer = host.receive(1, kWaitMs);
    QCOMPARE(answer, QByteArray("\xFF"));  // $81 at 9600, read at 1200
    s = emulator.snapshot();
    QCOMPARE(s.line.back().sent, 'A');
    QCOMPARE(s.line.back().baud, 1200u);
    QCOMPARE(s.line.back().sampled.value, 0x80);
    QCOMPARE(s.answers, static_cast<std::size_t>(echo.size() + 4));
}

// A host that pauses mid-image: the boot ROM starts what it has after four
// character times. The first ten bytes of echo.s end after setting 9600
// baud; the CPU then meets $00 in RAM, an illegal opcode, and traps. The
// rest of the image no longer reaches the boot ROM.
void TestHc11Emu::pauseMidImageStartsTheProgramEarly()
{
    const QByteArray echo = program("echo");
    QVERIFY(echo.size() > 10);
    Emulator emulator(fastChip());
    QVERIFY(emulator.start());
    PtyHost host(emulator.devicePath(), B1200);
    QVERIFY(host.isOpen());

    QVERIFY(host.send(bootImage(echo.left(10))));
    QCOMPARE(host.receive(10, kWaitMs), echo.left(10));
    QVERIFY(waitForProgram(emulator));
    QVERIFY(emulator.waitFor([&] { return emulator.snapshot().illegalOpcodeTraps > 0; }, kWaitMs));
    EmulatorSnapshot s = emulator.snapshot();
    QCOMPARE(s.firstIllegalOpcode.address, 0x000A);
    QCOMPARE(s.firstIllegalOpcode.opcode, 0x00);

    QVERIFY(host.send(echo.mid(10)));
    QVERIFY(emulator.waitFor([&] { return emulator.snapshot().line.size() == static_cast<std::size_t>(echo.size() + 1); }, kWaitMs));
    s = emulator.snapshot();
    QCOMPARE(bootCharacters(s), 11u);
    QCOMPARE(bootBytes(s), bootImageRead(echo.left(10)));
}

void TestHc11Emu::fullRamStartsTheProgramAtOnce_data()
{
    QTest::addColumn<int>("variant");
    QTest::addColumn<int>("ramSize");
    QTest::newRow("E9") << static_cast<int>(Variant::E9) << 512;
    QTest::newRow("F1") << static_cast<int>(Variant::F1) << 1024;
}

// An image that fills RAM starts at once: the characters right behind it,
// sent without a pause, go to the program (at its 9600 baud: garbage).
void TestHc11Emu::fullRamStartsTheProgramAtOnce()
{
    QFETCH(int, variant);
    QFETCH(int, ramSize);
    QByteArray image = program("echo");
    QVERIFY(!image.isEmpty());
    image.append(QByteArray(ramSize - image.size(), '\x01'));  // NOPs
    Emulator emulator(fastChip(static_cast<Variant>(variant)));
    QVERIFY(emulator.start());
    PtyHost host(emulator.devicePath(), B1200);
    QVERIFY(host.isOpen());

    QVERIFY(host.send(bootImage(image) + "AB"));
    QVERIFY(emulator.waitFor([&] { return emulator.snapshot().line.size() == static_cast<std::size_t>(ramSize + 3); }, 3 * kWaitMs));
    const EmulatorSnapshot s = emulator.snapshot();
    QCOMPARE(bootCharacters(s), static_cast<std::size_t>(ramSize + 1));
    QCOMPARE(bootBytes(s), bootImageRead(image));
    QVERIFY(!s.inBootRom);
    QVERIFY(!s.line.back().boot);
    // 'B' at 1200 read at 9600: its start bit, then data bit 0 (0) as the stop bit.
    QCOMPARE(s.line.back().sampled.value, 0x00);
    QVERIFY(s.line.back().sampled.framingError);
    QVERIFY(s.framingErrors > 0);
}

// The host must keep 1200 baud until the image has left: the boot ROM takes
// each character when it comes down the line, and a host that switches to
// its loader speed at once sends the rest at that speed.
void TestHc11Emu::hostChangingSpeedTooEarlyGarblesTheImage()
{
    const QByteArray echo = program("echo");
    QVERIFY(!echo.isEmpty());
    Emulator emulator(fastChip());
    QVERIFY(emulator.start());
    PtyHost host(emulator.devicePath(), B1200);
    QVERIFY(host.isOpen());

    QVERIFY(host.send(bootImage(echo)));
    QVERIFY(host.setSpeed(B9600));
    QVERIFY(emulator.waitFor([&] { return emulator.snapshot().line.size() == static_cast<std::size_t>(echo.size() + 1); }, kWaitMs));
    const EmulatorSnapshot s = emulator.snapshot();
    QCOMPARE(s.line.back().baud, 9600u);
    QVERIFY(bootBytes(s) != bootImageRead(echo));
}

// hc11sim --emulate: eeprom.s loaded through the boot ROM programs the
// EEPROM and writes external RAM; the report gives the boot, the state of
// the CPU and the regions written.
void TestHc11Emu::programReportsWhatTheLoaderWrote()
{
    const QByteArray loader = program("eeprom_e9");
    QVERIFY(!loader.isEmpty());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString report = dir.filePath(QStringLiteral("report.txt"));
    QProcess sim;
    sim.start(QStringLiteral(HC11SIM_PATH), {"--emulate", "E9", "--speed-up", QString::number(qMax(1, int(speedUp()))), "--report", report});
    QVERIFY2(sim.waitForStarted(), qPrintable(sim.errorString()));
    const QByteArray path = nextLine(sim, kWaitMs);
    QVERIFY2(path.startsWith("/dev/"), path.constData());
    {
        PtyHost host(path.toStdString(), B1200);
        QVERIFY(host.isOpen());
        QVERIFY(host.send(bootImage(loader)));
        QCOMPARE(host.receive(loader.size(), kWaitMs), loader);
        QTRY_VERIFY_WITH_TIMEOUT(readFile(report).contains(" waiting\n"), kWaitMs);
    }
    sim.terminate();
    QVERIFY(sim.waitForFinished(kWaitMs));
    QCOMPARE(sim.exitCode(), 0);

    const QByteArray text = readFile(report);
    const QList<QByteArray> lines = text.split('\n');
    QVERIFY2(lines.contains("device " + path), text.constData());
    QVERIFY(lines.contains("variant E9"));
    QVERIFY(lines.contains("boot " + QByteArray::number(loader.size() + 1) + " 1200"));
    QVERIFY(lines.contains("boot-bytes " + bootImageRead(loader).toHex()));
    QVERIFY(lines.contains("answers " + QByteArray::number(loader.size())));
    QVERIFY(lines.contains("written b600 a5"));
    QVERIFY(lines.contains("written b602 00"));
    QVERIFY(lines.contains("written 8000 4f6b"));
    QVERIFY(lines.contains("eeprom-short 1"));
    QVERIFY(lines.contains("framing-errors 0"));
    bool waiting = false;
    for (const QByteArray &line : lines)
        waiting = waiting || (line.startsWith("pc ") && line.endsWith(" waiting"));
    QVERIFY(waiting);
}

void TestHc11Emu::programRejectsWrongUse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("unknown variant") << QStringList {"--emulate", "A8"};
    QTest::newRow("a fault of the simulated target") << QStringList {"--emulate", "E9", "--corrupt", "3"};
    QTest::newRow("speed-up 0") << QStringList {"--emulate", "F1", "--speed-up", "0"};
}

void TestHc11Emu::programRejectsWrongUse()
{
    QFETCH(QStringList, arguments);
    QProcess sim;
    sim.start(QStringLiteral(HC11SIM_PATH), arguments);
    QVERIFY(sim.waitForFinished(kWaitMs));
    QCOMPARE(sim.exitCode(), 2);
    QVERIFY(sim.readAllStandardOutput().isEmpty());
    QVERIFY(sim.readAllStandardError().contains("usage: hc11sim"));
}

// The host's speed and sync character against the boot ROM's choice
// (AN1060: "Main Bootloader Program" for 7812 and 1200 baud, Table 3 for
// the F1's $F0 at 9600 and $FD at 5208), through the pseudo-terminal: the
// image comes back echoed only when the ROM took the host's speed.
void TestHc11Emu::bootSpeeds_data()
{
    QTest::addColumn<int>("variant");
    QTest::addColumn<int>("hostBaud");
    QTest::addColumn<int>("sync");
    QTest::addColumn<bool>("echoed");
    const int e9 = int(Variant::E9), f1 = int(Variant::F1);
    QTest::newRow("E9, $FF at 7812: kept") << e9 << 7812 << 0xFF << true;
    QTest::newRow("E9, $FF at 1200: switched") << e9 << 1200 << 0xFF << true;
    QTest::newRow("E9, $FF at 9600: read as $FF, garbage after") << e9 << 9600 << 0xFF << false;
    QTest::newRow("E9, $F0 at 9600: no such sync") << e9 << 9600 << 0xF0 << false;
    QTest::newRow("F1, $F0 at 9600") << f1 << 9600 << 0xF0 << true;
    QTest::newRow("F1, $FD at 5208") << f1 << 5208 << 0xFD << true;
}

void TestHc11Emu::bootSpeeds()
{
    QFETCH(int, variant);
    QFETCH(int, hostBaud);
    QFETCH(int, sync);
    QFETCH(bool, echoed);
    const QByteArray echo = program("echo");
    QVERIFY(!echo.isEmpty());
    Emulator emulator(fastChip(static_cast<Variant>(variant)));
    QVERIFY(emulator.start());
    PtyHost host(emulator.devicePath());
    QVERIFY(host.isOpen());
    QVERIFY(setHostSpeed(emulator.devicePath(), static_cast<std::uint32_t>(hostBaud)));

    QVERIFY(host.send(QByteArray(1, static_cast<char>(sync)) + echo));
    QVERIFY(waitForProgram(emulator));
    const QByteArray answer = host.receive(echo.size(), echoed ? kWaitMs : 200);
    QCOMPARE(answer == echo, echoed);
    const EmulatorSnapshot s = emulator.snapshot();
    QCOMPARE(s.line.front().baud, static_cast<std::uint32_t>(hostBaud));
}

// The break the boot ROM sends after a reset (AN1060, "Main Bootloader
// Program" [3]) is held until the host sends: a host on the line reads it
// once, as $00, whatever its speed.
void TestHc11Emu::breakAtReset_data()
{
    QTest::addColumn<int>("hostBaud");
    QTest::newRow("1200") << 1200;
    QTest::newRow("7812") << 7812;
    QTest::newRow("9600") << 9600;
}

void TestHc11Emu::breakAtReset()
{
    QFETCH(int, hostBaud);
    Emulator emulator(fastChip());
    QVERIFY(emulator.start());
    PtyHost host(emulator.devicePath());
    QVERIFY(host.isOpen());
    QVERIFY(setHostSpeed(emulator.devicePath(), static_cast<std::uint32_t>(hostBaud)));
    QVERIFY(host.receiveAnything(50).isEmpty());  // the power-up break came before the host

    emulator.reset();
    QCOMPARE(host.receive(1, kWaitMs), QByteArray(1, '\0'));
    // Held: some hundred character times later, still nothing more.
    const auto cycles = [&] {
        std::uint64_t n = 0;
        emulator.inspect([&](const Chip &chip) { n = chip.cycles(); });
        return n;
    };
    QTRY_VERIFY_WITH_TIMEOUT(cycles() > 2'000'000, 4 * kWaitMs);
    QVERIFY(host.receiveAnything(50).isEmpty());
    QCOMPARE(emulator.snapshot().breaks, 1u);
}

// hc11sim --emulate --pins-from-stdin: pins.s traps on an illegal opcode
// and steps over it, stops, and counts one IRQ and one XIRQ as the test
// drives the pins; "reset" starts the boot ROM again.
void TestHc11Emu::pinsFromStandardInput()
{
    const QByteArray pins = program("pins");
    QVERIFY(!pins.isEmpty());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString report = dir.filePath(QStringLiteral("report.txt"));
    QProcess sim;
    sim.start(QStringLiteral(HC11SIM_PATH), {"--emulate", "E9", "--pins-from-stdin", "--speed-up",
                                             QString::number(qMax(1, int(speedUp()))), "--report", report});
    QVERIFY2(sim.waitForStarted(), qPrintable(sim.errorString()));
    const QByteArray path = nextLine(sim, kWaitMs);
    QVERIFY2(path.startsWith("/dev/"), path.constData());
    PtyHost host(path.toStdString(), B1200);
    QVERIFY(host.isOpen());
    QVERIFY(host.send(bootImage(pins)));
    QCOMPARE(host.receive(pins.size(), kWaitMs), pins);

    // TRAPS, IRQS, XIRQS at $0180; the trap's address is where the $41 sits.
    const QByteArray trapAt = QByteArray::number(pins.indexOf('\x41'), 16).rightJustified(4, '0');
    QVERIFY2(reportShows(report, "illegal-opcodes 1 " + trapAt + " 41\n", kWaitMs), readFile(report).constData());
    QVERIFY(reportShows(report, "written 0180 010000\n", kWaitMs));
    QVERIFY(reportShows(report, " stopped\n", kWaitMs));

    sim.write("irq low\n");
    QVERIFY(sim.waitForBytesWritten(kWaitMs));
    QVERIFY2(reportShows(report, "written 0180 010100\n", kWaitMs), readFile(report).constData());
    QVERIFY(reportShows(report, "pins irq low xirq high\n", kWaitMs));
    sim.write("irq high\nxirq low\n");
    QVERIFY(sim.waitForBytesWritten(kWaitMs));
    QVERIFY2(reportShows(report, "written 0180 010101\n", kWaitMs), readFile(report).constData());
    QVERIFY(reportShows(report, " running\n", kWaitMs));  // STOP with X set goes on while XIRQ is low
    sim.write("xirq high\n");
    QVERIFY(sim.waitForBytesWritten(kWaitMs));
    QVERIFY(reportShows(report, " stopped\n", kWaitMs));
    sim.write("reset\n");
    QVERIFY(sim.waitForBytesWritten(kWaitMs));
    QVERIFY(reportShows(report, " boot\n", kWaitMs));
    QCOMPARE(host.receive(1, kWaitMs), QByteArray(1, '\0'));  // the ROM's break, the host on the line

    sim.terminate();
    QVERIFY(sim.waitForFinished(kWaitMs));
    QCOMPARE(sim.exitCode(), 0);
}

// Asked to run faster than this machine can, the chip runs flat out: the
// line still answers, the report and standard error give the speed
// reached, and SIGTERM ends it.
void TestHc11Emu::speedUpBeyondTheMachine()
{
    const QByteArray echo = program("echo");
    QVERIFY(!echo.isEmpty());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString report = dir.filePath(QStringLiteral("report.txt"));
    QProcess sim;
    sim.start(QStringLiteral(HC11SIM_PATH), {"--emulate", "E9", "--speed-up", "1000000", "--report", report});
    QVERIFY2(sim.waitForStarted(), qPrintable(sim.errorString()));
    const QByteArray path = nextLine(sim, kWaitMs);
    QVERIFY2(path.startsWith("/dev/"), path.constData());
    {
        PtyHost host(path.toStdString(), B1200);
        QVERIFY(host.isOpen());
        QVERIFY(host.send(bootImage(echo)));
        QCOMPARE(host.receive(echo.size(), kWaitMs), echo);
        QVERIFY(reportShows(report, " flat-out\n", kWaitMs));
    }
    QByteArray speedLine;
    for (const QByteArray &line : readFile(report).split('\n'))
        if (line.startsWith("speed-up "))
            speedLine = line;
    const QList<QByteArray> fields = speedLine.split(' ');
    QCOMPARE(fields.size(), 4);
    QCOMPARE(fields[1], QByteArray("1e+06"));
    QVERIFY(fields[2].toDouble() > 0);
    QVERIFY(fields[2].toDouble() < 1e6);

    sim.terminate();
    QVERIFY(sim.waitForFinished(kWaitMs));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    QVERIFY(sim.readAllStandardError().contains("flat out"));
}

QTEST_GUILESS_MAIN(TestHc11Emu)
#include "tst_hc11emu.moc"
