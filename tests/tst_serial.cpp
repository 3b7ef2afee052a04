// The serial control and the port service against a real pseudo-terminal
// with the simulated target at its other end.
#include "app/varnelglob.h"
#include "serial/commcontrol.h"
#include "serial/linesettings.h"
#include "serial/portmap.h"
#include "settings/settingsstore.h"
#include "tests/support/testhome.h"
#include "tools/hc11sim/pty.h"
#include "tools/hc11sim/target.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include <unistd.h>

class SerialTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void parseLineSettings_data();
    void parseLineSettings();
    void refusedSettingsLeaveThePortAsItWas_data();
    void refusedSettingsLeaveThePortAsItWas();
    void propertiesRefuseValuesOutOfRange();
    void bytesPassUnchangedBothWays();
    void inputLenLimitsARead();
    void openFailuresNameThePort_data();
    void openFailuresNameThePort();
    void portNumberFollowsTheStore();
    void hangUpIsReportedAsLineFailure();
    void fullDriverBufferIsNotALostLine();
    void refusedLowLatencyStillOpens();
    void closingWaitsForTheWireUnlessAnswered_data();
    void closingWaitsForTheWireUnlessAnswered();

private:
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<PortMap> m_ports;
    std::unique_ptr<CommControl> m_comm;
    std::unique_ptr<hc11sim::Target> m_target;

    void startTarget(hc11sim::Options options = {});
};

void SerialTest::init()
{
    m_home = std::make_unique<TestHome>();
    m_store = std::make_unique<SettingsStore>();
    m_ports = std::make_unique<PortMap>(*m_store);
    m_comm = std::make_unique<CommControl>([this](int n) { return m_ports->deviceFor(n); });
}

void SerialTest::cleanup()
{
    m_comm.reset();
    m_target.reset();
    m_ports.reset();
    m_store.reset();
    m_home.reset();
}

void SerialTest::startTarget(hc11sim::Options options)
{
    options.startInLoader = true;
    m_target = std::make_unique<hc11sim::Target>(options);
    std::string error;
    QVERIFY2(m_target->start(&error), error.c_str());
    m_home->mapPort(1, QString::fromStdString(m_target->devicePath()));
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

void SerialTest::refusedSettingsLeaveThePortAsItWas_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");

    QTest::newRow("4 data bits, closed") << false << "9600,n,4,1" << "4 data bits";
    QTest::newRow("1.5 stop bits, closed") << false << "9600,n,8,1.5" << "1.5 stop bits";
    QTest::newRow("not a settings text, closed") << false << "9600;n;8;1" << "Invalid line settings";
    QTest::newRow("4 data bits, open") << true << "9600,n,4,1" << "4 data bits";
    // A pseudo-terminal only carries 8-bit characters; its driver refuses 7.
    QTest::newRow("7 data bits the device refuses") << true << "9600,n,7,1" << "7 data bits";
}

void SerialTest::refusedSettingsLeaveThePortAsItWas()
{
    QFETCH(bool, open);
    QFETCH(QString, text);
    QFETCH(QString, reason);
    if (open) {
        startTarget();
        QVERIFY(m_comm->setPortOpen(true));
    }
    QVERIFY(m_comm->setSettings(QStringLiteral("19200,n,8,2")));

    const CommResult result = m_comm->setSettings(text);
    QVERIFY(!result);
    QVERIFY2(result.description().contains(reason), qPrintable(result.description()));
    QCOMPARE(m_comm->settings(), QStringLiteral("19200,n,8,2"));
    QCOMPARE(m_comm->portOpen(), open);
}

void SerialTest::propertiesRefuseValuesOutOfRange()
{
    QCOMPARE(m_comm->commPort(), 1);
    QCOMPARE(m_comm->settings(), QStringLiteral("9600,n,8,1"));
    QCOMPARE(m_comm->handshaking(), 0);
    QCOMPARE(m_comm->inputLen(), 0);

    QVERIFY(!m_comm->setCommPort(0));
    QVERIFY(!m_comm->setHandshaking(4));
    QVERIFY(!m_comm->setHandshaking(-1));
    QVERIFY(!m_comm->setInputMode(2));
    QCOMPARE(m_comm->commPort(), 1);
    QCOMPARE(m_comm->handshaking(), 0);
    QVERIFY(m_comm->setCommPort(16));
    QVERIFY(m_comm->setHandshaking(3));
    QCOMPARE(m_comm->commPort(), 16);
    QCOMPARE(m_comm->handshaking(), 3);
}

void SerialTest::bytesPassUnchangedBothWays()
{
    startTarget();
    QVERIFY(m_comm->setPortOpen(true));
    QByteArray all;
    for (int c = 0; c < 256; ++c)
        all.append(char(c));

    // The loader echoes every byte of an L command: what comes back is what
    // went out, byte for byte, with no newline or flow-control translation.
    QVERIFY(m_comm->output(QByteArray("\rL")));
    QVERIFY(m_comm->output(all));
    QByteArray echoed;
    QTRY_VERIFY_WITH_TIMEOUT((echoed += m_comm->input()).size() >= 258, 10000);
    QCOMPARE(echoed, QByteArray("\rL") + all);
    QVERIFY(m_target->waitFor([&] { return m_target->memory().size() == 256; }, 5000));
    const std::vector<std::uint8_t> memory = m_target->memory();
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(memory.data()), int(memory.size())), all);
}

void SerialTest::inputLenLimitsARead()
{
    startTarget();
    QVERIFY(m_comm->setPortOpen(true));
    QVERIFY(m_comm->output(QByteArray("\rL123")));
    QTRY_COMPARE_WITH_TIMEOUT(m_comm->inBufferCount(), 5, 5000);
    QVERIFY(m_comm->setInputLen(1));
    QCOMPARE(m_comm->input(), QByteArray("\r"));
    QCOMPARE(m_comm->inBufferCount(), 4);
    QVERIFY(m_comm->setInputLen(0));
    QCOMPARE(m_comm->input(), QByteArray("L123"));
    QCOMPARE(m_comm->inBufferCount(), 0);
}

void SerialTest::openFailuresNameThePort_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("reason");

    QTest::newRow("no such device") << "/nonexistent/ttyUSB9" << "/nonexistent/ttyUSB9";
    QTest::newRow("not a serial device") << "/dev/null" << "/dev/null";
    QTest::newRow("a directory") << "/tmp" << "/tmp";
}

void SerialTest::openFailuresNameThePort()
{
    QFETCH(QString, device);
    QFETCH(QString, reason);
    m_home->mapPort(7, device);
    QVERIFY(m_comm->setCommPort(7));
    const CommResult opened = m_comm->setPortOpen(true);
    QVERIFY(!opened);
    QVERIFY2(opened.description().contains(QStringLiteral("Com7")), qPrintable(opened.description()));
    QVERIFY2(opened.description().contains(reason), qPrintable(opened.description()));
    QVERIFY(!m_comm->portOpen());
    QVERIFY(!m_comm->output(QByteArray("x")));
}

void SerialTest::portNumberFollowsTheStore()
{
    // A port with no device named and none in the system list has nothing
    // behind it; naming one in the store makes it usable at once.
    const int unused = 200;
    QVERIFY(m_comm->setCommPort(unused));
    const CommResult unmapped = m_comm->setPortOpen(true);
    QVERIFY(!unmapped);
    QVERIFY2(unmapped.description().contains(QStringLiteral("Com200 has no serial device")),
             qPrintable(unmapped.description()));

    startTarget();
    m_home->mapPort(unused, QString::fromStdString(m_target->devicePath()));
    QVERIFY(m_comm->setPortOpen(true));
    QCOMPARE(m_comm->deviceName(), QString::fromStdString(m_target->devicePath()));
    QVERIFY(!m_comm->setCommPort(2)); // not while open
    QVERIFY(m_comm->setPortOpen(false));
    QVERIFY(m_comm->setCommPort(2));
}

void SerialTest::hangUpIsReportedAsLineFailure()
{
    hc11sim::Options options;
    options.hangUpAt = 2;
    startTarget(options);
    const CommResult opened = m_comm->setPortOpen(true);
    QVERIFY2(opened, qPrintable(opened.description()));
    QSignalSpy failed(m_comm.get(), &CommControl::lineFailed);
    QVERIFY(m_comm->output(QByteArray("\rL12")));
    QVERIFY(failed.wait(5000) || !failed.isEmpty());
    QVERIFY(!m_comm->portOpen());
    QVERIFY(m_comm->lineFailure().contains(QStringLiteral("Com1")));
    QVERIFY(!m_comm->output(QByteArray("3")));

    // Plugged in again (the simulator makes a new device), the same port
    // opens afresh.
    std::string error;
    QVERIFY2(m_target->reconnect(&error), error.c_str());
    m_home->mapPort(1, QString::fromStdString(m_target->devicePath()));
    QVERIFY(m_comm->setPortOpen(true));
    QVERIFY(m_comm->lineFailure().isEmpty());
    QVERIFY(m_comm->output(QByteArray("\r")));
    QTRY_COMPARE_WITH_TIMEOUT(m_comm->inBufferCount(), 1, 5000);
    QCOMPARE(m_comm->input(), QByteArray("\r"));
}

QTEST_GUILESS_MAIN(SerialTest)
void SerialTest::fullDriverBufferIsNotALostLine()
{
    // A reader that takes nothing for a while (a board busy erasing, a
    // stalled adapter): the driver's buffer fills, writes would block. That
    // must not count as a lost line, and every byte must still go out in order.
    std::string error;
    std::optional<hc11sim::Pty> pty = hc11sim::openPty(&error);
    QVERIFY2(pty, error.c_str());
    m_home->mapPort(1, QString::fromStdString(pty->slavePath));
    const CommResult opened = m_comm->setPortOpen(true);
    QVERIFY2(opened, qPrintable(opened.description()));
    QSignalSpy failed(m_comm.get(), &CommControl::lineFailed);

    QByteArray sent;
    for (int i = 0; i < 64 * 1024; ++i) {
        const QByteArray byte(1, char(i * 7 + i / 256));
        QVERIFY2(m_comm->output(byte), qPrintable(m_comm->lineFailure()));
        sent += byte;
    }
    QVERIFY(m_comm->bytesToWrite() > 0); // the driver could not take it all
    QVERIFY(m_comm->portOpen());

    // The reader resumes; the rest leaves from the event loop.
    QByteArray received;
    QVERIFY(QTest::qWaitFor([&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(pty->master.get(), buffer, sizeof buffer)) > 0;)
            received.append(buffer, n);
        return received.size() >= sent.size();
    }, 10000));
    QCOMPARE(received, sent);
    QVERIFY(m_comm->portOpen());
    QCOMPARE(failed.count(), 0);
}

void SerialTest::refusedLowLatencyStillOpens()
{
    // A pseudo-terminal has no low-latency mode, as many adapters' drivers
    // have none: the port opens and works all the same.
    startTarget();
    const CommResult opened = m_comm->setPortOpen(true);
    QVERIFY2(opened, qPrintable(opened.description()));
    QVERIFY(!m_comm->lowLatency());
    QVERIFY(m_comm->output(QByteArray("\r")));
    QVERIFY(QTest::qWaitFor([&] { return m_comm->inBufferCount() > 0; }, 5000));
}

void SerialTest::closingWaitsForTheWireUnlessAnswered_data()
{
    QTest::addColumn<bool>("answered");
    QTest::newRow("output not answered for") << false;
    QTest::newRow("output answered for") << true;
}

void SerialTest::closingWaitsForTheWireUnlessAnswered()
{
    // A pseudo-terminal carries bytes far faster than the 300 baud it is set
    // to, and its driver never reports output still queued. Closing waits for
    // the time a real wire would need (90 characters: 3 s, bounded by the
    // drain's 2 s slack) unless the peer has answered for every byte: then
    // nothing can still be on its way.
    QFETCH(bool, answered);
    startTarget();
    QVERIFY(m_comm->setSettings(QStringLiteral("300,n,8,1")));
    QVERIFY(m_comm->setPortOpen(true));
    const QByteArray sent = QByteArray("\rL") + QByteArray(88, 'x');
    QVERIFY(m_comm->output(sent));
    QByteArray echoed;
    QTRY_VERIFY_WITH_TIMEOUT((echoed += m_comm->input()).size() >= sent.size(), 10000);
    if (answered)
        m_comm->outputAcknowledged();

    QElapsedTimer closing;
    closing.start();
    QVERIFY(m_comm->setPortOpen(false));
    if (answered) {
        // Closing an idle port takes a few milliseconds; a second means the
        // program waited for a wire that had nothing left to carry.
        QVERIFY2(closing.elapsed() < 1000, qPrintable(QString::number(closing.elapsed())));
    } else {
        QVERIFY2(closing.elapsed() >= 1000, qPrintable(QString::number(closing.elapsed())));
    }
}

#include "tst_serial.moc"
