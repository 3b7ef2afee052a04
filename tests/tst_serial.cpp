// The serial line and the port map against a real pseudo-terminal with the
// simulated target at its other end.
#include "serial/linesettings.h"
#include "serial/portmap.h"
#include "serial/serialline.h"
#include "tools/hc11sim/linespeed.h"
#include "tools/hc11sim/pty.h"
#include "tools/hc11sim/target.h"

#include <QDeadlineTimer>
#include <QTest>

#include <memory>

#include <fcntl.h>
#include <unistd.h>

class SerialTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void parseLineSettings_data();
    void parseLineSettings();
    void refusedSettingsLeaveTheLineAsItWas_data();
    void refusedSettingsLeaveTheLineAsItWas();
    void bytesPassUnchangedBothWays();
    void aReadWithoutAnswerReturnsAfterASlice();
    void openFailuresNameThePort_data();
    void openFailuresNameThePort();
    void portMapPrefersNamedDevices();
    void hangUpIsReportedAsLineFailure();
    void fullDriverBufferIsNotALostLine();
    void refusedLowLatencyStillOpens();
    void speedTheDriverDidNotSetIsRefused_data();
    void speedTheDriverDidNotSetIsRefused();

private:
    void startTarget(hc11sim::Options options = {});
    QString device() const { return QString::fromStdString(m_target->devicePath()); }
    // Reads `count` characters, each waited for in Echo pacing.
    static QByteArray readSome(SerialLine &line, int count);

    std::unique_ptr<hc11sim::Target> m_target;
};

void SerialTest::cleanup()
{
    m_target.reset();
}

void SerialTest::startTarget(hc11sim::Options options)
{
    options.startInLoader = true;
    m_target = std::make_unique<hc11sim::Target>(options);
    std::string error;
    QVERIFY2(m_target->start(&error), error.c_str());
}

QByteArray SerialTest::readSome(SerialLine &line, int count)
{
    QByteArray got;
    const QDeadlineTimer deadline(10'000);
    for (char c = 0; got.size() < count && !deadline.hasExpired();) {
        if (line.read(&c) == SerialLine::Read::Byte)
            got.append(c);
    }
    return got;
}

void SerialTest::parseLineSettings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("formatted"); // "" when the text is refused

    QTest::newRow("plain") << "9600,n,8,1" << "9600,n,8,1";
    QTest::newRow("upper-case parity read back lower") << "9600,E,8,1" << "9600,e,8,1";
    QTest::newRow("one and a half stop bits") << "9600,o,5,1.5" << "9600,o,5,1.5";
    QTest::newRow("blanks around fields") << " 19200 , M , 7 , 2 " << "19200,m,7,2";
    QTest::newRow("parity word") << "110,Space,8,2" << "110,s,8,2";
    QTest::newRow("three fields") << "9600,n,8" << "";
    QTest::newRow("unknown parity") << "9600,x,8,1" << "";
    QTest::newRow("speed zero") << "0,n,8,1" << "";
    QTest::newRow("speed not a number") << "fast,n,8,1" << "";
    QTest::newRow("two-digit data bits") << "9600,n,10,1" << "";
    // Qt's number conversion stops at a NUL and took this for speed 11.
    QTest::newRow("NUL inside the speed") << QStringLiteral("11") + QChar(u'\0') + QStringLiteral("1200,o,5,1.5") << "";
    QTest::newRow("data bits in another script") << QStringLiteral("9600,n,\u0668,1") << "";
    QTest::newRow("stop bits 3") << "9600,n,8,3" << "";
    QTest::newRow("empty") << "" << "";
}

void SerialTest::parseLineSettings()
{
    QFETCH(QString, text);
    QFETCH(QString, formatted);
    QString error;
    const std::optional<LineSettings> line = LineSettings::parse(text, &error);
    if (formatted.isEmpty()) {
        QVERIFY(!line);
        QVERIFY(error.contains(text));
    } else {
        QVERIFY2(line, qPrintable(error));
        QCOMPARE(line->toString(), formatted);
    }
}

void SerialTest::refusedSettingsLeaveTheLineAsItWas_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");

    QTest::newRow("4 data bits, closed") << false << "9600,n,4,1" << "4 data bits";
    QTest::newRow("1.5 stop bits, closed") << false << "9600,n,8,1.5" << "1.5 stop bits";
    QTest::newRow("4 data bits, open") << true << "9600,n,4,1" << "4 data bits";
    // A pseudo-terminal only carries 8-bit characters; its driver refuses 7.
    QTest::newRow("7 data bits the device refuses") << true << "9600,n,7,1" << "7 data bits";
    QTest::newRow("mark parity the device refuses") << true << "9600,m,8,1" << "mark parity";
}

void SerialTest::refusedSettingsLeaveTheLineAsItWas()
{
    QFETCH(bool, open);
    QFETCH(QString, text);
    QFETCH(QString, reason);
    const LineSettings before = *LineSettings::parse(QStringLiteral("19200,n,8,2"));
    SerialLine line;
    if (open) {
        startTarget();
        QVERIFY(line.open(QStringLiteral("Com1"), device(), before, FlowControl::None));
    } else {
        QVERIFY(line.setLineSettings(before));
    }

    const CommResult result = line.setLineSettings(*LineSettings::parse(text));
    QVERIFY(!result);
    QVERIFY2(result.description().contains(reason), qPrintable(result.description()));
    QCOMPARE(line.lineSettings(), before);
    QCOMPARE(line.isOpen(), open);
    if (open) {
        // The line still works as it did.
        QVERIFY(line.write('\r'));
        QCOMPARE(readSome(line, 1), QByteArray("\r"));
    }
}

void SerialTest::bytesPassUnchangedBothWays()
{
    startTarget();
    SerialLine line;
    QVERIFY(line.open(QStringLiteral("Com1"), device(), LineSettings(), FlowControl::None));
    QByteArray all("\rL");
    for (int c = 0; c < 256; ++c)
        all.append(char(c));

    // The loader echoes every byte of an L command: what comes back is what
    // went out, byte for byte, with no newline or flow-control translation.
    QByteArray echoed;
    for (const char c : std::as_const(all)) {
        QVERIFY(line.write(c));
        echoed += readSome(line, 1);
    }
    QCOMPARE(echoed, all);
    QVERIFY(m_target->waitFor([&] { return m_target->memory().size() == 256; }, 5000));
    const std::vector<std::uint8_t> memory = m_target->memory();
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(memory.data()), int(memory.size())), all.mid(2));
    QVERIFY(line.close());
}

void SerialTest::aReadWithoutAnswerReturnsAfterASlice()
{
    // A silent board: a read comes back empty-handed, not failed, so the
    // waits above it can look at Cancel between slices.
    hc11sim::Options options;
    options.silentAfter = 0;
    startTarget(options);
    SerialLine line;
    QVERIFY(line.open(QStringLiteral("Com1"), device(), LineSettings(), FlowControl::None));
    QVERIFY(line.write('\r'));
    char c = 0;
    QCOMPARE(line.read(&c), SerialLine::Read::Nothing);
    QVERIFY(line.failure().isEmpty());
}

void SerialTest::openFailuresNameThePort_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("reason");

    QTest::newRow("no device behind the port") << "" << "Com7 has no serial device";
    QTest::newRow("no such device") << "/nonexistent/ttyUSB9" << "/nonexistent/ttyUSB9";
    QTest::newRow("not a serial device") << "/dev/null" << "not a serial device";
    QTest::newRow("a directory") << "/tmp" << "/tmp";
}

void SerialTest::openFailuresNameThePort()
{
    QFETCH(QString, device);
    QFETCH(QString, reason);
    SerialLine line;
    const CommResult opened = line.open(QStringLiteral("Com7"), device, LineSettings(), FlowControl::None);
    QVERIFY(!opened);
    QVERIFY2(opened.description().contains(QStringLiteral("Com7")), qPrintable(opened.description()));
    QVERIFY2(opened.description().contains(reason), qPrintable(opened.description()));
    QVERIFY(!line.isOpen());
    QVERIFY(!line.write('x'));
}

void SerialTest::portMapPrefersNamedDevices()
{
    // A port the user names is that device; one named by nobody is the
    // system's N-th, and nothing beyond the system's list.
    const PortMap ports([](int n) { return n == 3 ? QStringLiteral(" /dev/ttyNAMED ") : QString(); });
    QCOMPARE(ports.deviceFor(3), QStringLiteral("/dev/ttyNAMED"));
    const QStringList system = PortMap::systemDevices();
    QCOMPARE(ports.deviceFor(1), system.value(0));
    QCOMPARE(ports.deviceFor(200), QString());
    QCOMPARE(ports.deviceFor(0), QString());
    QCOMPARE(ports.devicesFor(3).value(2), QStringLiteral("/dev/ttyNAMED"));
}

void SerialTest::hangUpIsReportedAsLineFailure()
{
    hc11sim::Options options;
    options.hangUpAt = 2;
    startTarget(options);
    SerialLine line;
    const CommResult opened = line.open(QStringLiteral("Com1"), device(), LineSettings(), FlowControl::None);
    QVERIFY2(opened, qPrintable(opened.description()));
    for (const char c : QByteArray("\rL12"))
        line.write(c);
    char c = 0;
    QDeadlineTimer deadline(5000);
    SerialLine::Read got = SerialLine::Read::Nothing;
    while (got != SerialLine::Read::Failed && !deadline.hasExpired())
        got = line.read(&c);
    QCOMPARE(got, SerialLine::Read::Failed);
    QVERIFY2(line.failure().startsWith(QStringLiteral("Com1 (")), qPrintable(line.failure()));
    QVERIFY(line.failure().contains(QStringLiteral("stopped working")));
    QVERIFY(!line.write('3'));
    QVERIFY(line.close()); // nothing to drain on a line that is gone

    // Plugged in again (the simulator makes a new device), it opens afresh.
    std::string error;
    QVERIFY2(m_target->reconnect(&error), error.c_str());
    QVERIFY(line.open(QStringLiteral("Com1"), device(), LineSettings(), FlowControl::None));
    QVERIFY(line.failure().isEmpty());
    QVERIFY(line.write('\r'));
    QCOMPARE(readSome(line, 1), QByteArray("\r"));
}

void SerialTest::fullDriverBufferIsNotALostLine()
{
    // A reader that takes nothing for a while (a board busy erasing, a
    // stalled adapter): the driver's buffer fills and takes no more. That is
    // no lost line, and every byte still goes out in order.
    std::string error;
    std::optional<hc11sim::Pty> pty = hc11sim::openPty(&error);
    QVERIFY2(pty, error.c_str());
    SerialLine line;
    const CommResult opened =
        line.open(QStringLiteral("Com1"), QString::fromStdString(pty->slavePath), LineSettings(), FlowControl::None);
    QVERIFY2(opened, qPrintable(opened.description()));
    line.setPacing(SerialLine::Pacing::Stream);

    QByteArray sent;
    for (int i = 0; i < 256 * 1024; ++i)
        sent.append(char(i * 7 + i / 256));
    qsizetype written = 0;
    qsizetype taken = 0;
    while ((taken = line.writeSome(sent.constData() + written, sent.size() - written)) > 0)
        written += taken;
    QCOMPARE(taken, qsizetype(0)); // full, not failed
    QVERIFY(written < sent.size());
    QVERIFY(line.failure().isEmpty());

    // The reader resumes; the rest goes out as the driver takes it.
    QByteArray received;
    const QDeadlineTimer deadline(10'000);
    char buffer[4096];
    while (received.size() < sent.size() && !deadline.hasExpired()) {
        for (ssize_t n; (n = ::read(pty->master.get(), buffer, sizeof buffer)) > 0;)
            received.append(buffer, n);
        if (written < sent.size()) {
            taken = line.writeSome(sent.constData() + written, sent.size() - written);
            QVERIFY(taken >= 0);
            written += taken;
        }
        line.waitReady(SerialLine::Ready::Write, 10);
    }
    QCOMPARE(received, sent);
    QVERIFY(line.failure().isEmpty());
}

void SerialTest::refusedLowLatencyStillOpens()
{
    // A pseudo-terminal has no low-latency mode, as many adapters' drivers
    // have none: the port opens and works all the same.
    startTarget();
    SerialLine line;
    const CommResult opened = line.open(QStringLiteral("Com1"), device(), LineSettings(), FlowControl::None);
    QVERIFY2(opened, qPrintable(opened.description()));
    QVERIFY(!line.lowLatency());
    QVERIFY(line.write('\r'));
    QCOMPARE(readSome(line, 1), QByteArray("\r"));
}

void SerialTest::speedTheDriverDidNotSetIsRefused_data()
{
    QTest::addColumn<int>("wanted");
    QTest::addColumn<int>("driverSet"); // what the driver keeps after rounding to what its chip can do
    QTest::addColumn<bool>("refused");

    // The boot ROM's 7812 baud needs a custom divisor.
    QTest::newRow("7812 taken exactly") << 7812 << 7812 << false;
    // A 16550 on 1.8432 MHz: divisor 15, 1.7 % slow, which a receiver
    // sampling each bit in its middle still reads right.
    QTest::newRow("7812 as a 16550 divides it") << 7812 << 7680 << false;
    // Drivers of adapters with a fixed table of speeds round to the nearest
    // one and keep that.
    QTest::newRow("7812 rounded to 7200") << 7812 << 7200 << true;
    QTest::newRow("7812 rounded to 9600") << 7812 << 9600 << true;
    QTest::newRow("9600 rounded to 9600") << 9600 << 9600 << false;
    QTest::newRow("just beyond 2 %") << 10000 << 9799 << true;
}

void SerialTest::speedTheDriverDidNotSetIsRefused()
{
    // A pseudo-terminal keeps any speed it is given, so the test plays the
    // driver: it stores the speed a driver would have set instead, and the
    // line's read-back check compares it with the speed asked for.
    QFETCH(int, wanted);
    QFETCH(int, driverSet);
    QFETCH(bool, refused);
    std::string error;
    std::optional<hc11sim::Pty> pty = hc11sim::openPty(&error);
    QVERIFY2(pty, error.c_str());
    const int fd = ::open(pty->slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    QVERIFY(hc11sim::setLineSpeed(fd, std::uint32_t(driverSet)));
    LineSettings line;
    line.speed = wanted;
    const QString refusal = NativeLine::checkApplied(fd, line, FlowControl::None);
    ::close(fd);
    if (refused)
        QCOMPARE(refusal, QStringLiteral("The device does not support %1 baud (it runs at %2 baud).")
                              .arg(wanted)
                              .arg(driverSet));
    else
        QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
}

QTEST_GUILESS_MAIN(SerialTest)
#include "tst_serial.moc"
