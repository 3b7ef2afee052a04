#include "serial/commcontrol.h"

#include "serial/nativeline.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <thread>

#include <unistd.h>

using namespace std::chrono;

namespace {

constexpr int MaxPortNumber = 255;

std::optional<QSerialPort::DataBits> dataBitsFor(int bits)
{
    switch (bits) {
    case 5: return QSerialPort::Data5;
    case 6: return QSerialPort::Data6;
    case 7: return QSerialPort::Data7;
    case 8: return QSerialPort::Data8;
    }
    return std::nullopt;
}

QSerialPort::Parity parityFor(char letter)
{
    switch (letter) {
    case 'e': return QSerialPort::EvenParity;
    case 'o': return QSerialPort::OddParity;
    case 'm': return QSerialPort::MarkParity;
    case 's': return QSerialPort::SpaceParity;
    }
    return QSerialPort::NoParity;
}

QSerialPort::StopBits stopBitsFor(const QString &text)
{
    if (text == QLatin1String("2"))
        return QSerialPort::TwoStop;
    if (text == QLatin1String("1.5"))
        return QSerialPort::OneAndHalfStop;
    return QSerialPort::OneStop;
}

// What no serial device of this system can do, judged without a device.
QString unsupported(const LineSettings &line)
{
    if (!dataBitsFor(line.dataBits))
        return QStringLiteral("%1 data bits are not supported by serial devices on this system.")
            .arg(line.dataBits);
#ifndef Q_OS_WIN
    if (line.stopBits == QLatin1String("1.5"))
        return QStringLiteral("1.5 stop bits are not supported by serial devices on this system.");
#endif
    return {};
}

// Why opening the device failed, in words that tell the user what to do.
// QSerialPort reports a device another program holds (by its lock file or
// the driver's exclusive mode) as a permission error, and a file that is no
// terminal by the driver's "inappropriate ioctl" text.
QString openFailure(const QSerialPort &port, const QString &device)
{
    if (port.error() == QSerialPort::PermissionError
        && ::access(QFile::encodeName(device).constData(), R_OK | W_OK) == 0)
        return QStringLiteral("it is in use by another program.");
    if (port.error() == QSerialPort::UnsupportedOperationError && port.errorString() == qt_error_string(ENOTTY))
        return QStringLiteral("it is not a serial device.");
    return port.errorString();
}

} // namespace

CommControl::CommControl(DeviceResolver resolver, QObject *parent)
    : QObject(parent)
    , m_resolver(std::move(resolver))
{
    connect(&m_port, &QSerialPort::readyRead, this, &CommControl::inputArrived);
    connect(&m_port, &QSerialPort::errorOccurred, this, &CommControl::onError);
}

CommControl::~CommControl()
{
    close();
}

QString CommControl::portLabel() const
{
    return QStringLiteral("Com%1").arg(m_commPort);
}

CommResult CommControl::setCommPort(int port)
{
    if (port < 1 || port > MaxPortNumber)
        return CommResult::failure(QStringLiteral("Invalid port number %1.").arg(port));
    if (m_port.isOpen())
        return CommResult::failure(QStringLiteral("%1 is open: close it before choosing another port.")
                                       .arg(portLabel()));
    m_commPort = port;
    return CommResult::success();
}

CommResult CommControl::setSettings(const QString &text)
{
    QString why;
    const std::optional<LineSettings> line = LineSettings::parse(text, &why);
    if (!line)
        return CommResult::failure(why);
    if (const QString no = unsupported(*line); !no.isEmpty())
        return CommResult::failure(no);
    if (portOpen()) {
        drainOutput();
        if (const CommResult applied = configure(*line, m_handshaking); !applied) {
            configure(m_settings, m_handshaking);
            return applied;
        }
    }
    m_settings = *line;
    return CommResult::success();
}

bool CommControl::portOpen() const
{
    return m_port.isOpen() && m_lineFailure.isEmpty();
}

CommResult CommControl::setPortOpen(bool open)
{
    if (!open) {
        close();
        return CommResult::success();
    }
    if (portOpen())
        return CommResult::success();
    close(); // a port that failed under us is reopened afresh
    return this->open();
}

CommResult CommControl::open()
{
    const QString device = m_resolver ? m_resolver(m_commPort) : QString();
    if (device.isEmpty())
        return CommResult::failure(QStringLiteral("%1 has no serial device behind it. Plug in the adapter, "
                                                  "or name its device under [Ports] %1= in the settings file.")
                                       .arg(portLabel()));
    // No file name holds a NUL character; QSerialPort's device lock would
    // retry such a name without end.
    if (device.contains(QChar(0)))
        return CommResult::failure(QStringLiteral("%1 names the device \"%2\", which is not a valid path. "
                                                  "Correct [Ports] %1= in the settings file.")
                                       .arg(portLabel(), QString(device).replace(QChar(0), QStringLiteral("\\0"))));
    m_device = device;
    m_port.setPortName(device);
    m_lineFailure.clear();
    if (!m_port.open(QIODevice::ReadWrite))
        return CommResult::failure(QStringLiteral("%1 (%2) could not be opened: %3")
                                       .arg(portLabel(), device, openFailure(m_port, device)));
    if (const CommResult configured = configure(m_settings, m_handshaking); !configured) {
        m_port.close();
        return CommResult::failure(QStringLiteral("%1 (%2): %3").arg(portLabel(), device, configured.description()));
    }
    // Adapters whose driver has no such mode keep their latency; that is
    // slower, never wrong, so a refusal goes unreported.
    m_lowLatency = NativeLine::requestLowLatency(int(m_port.handle()));
    // Characters that arrived while the port was closed belong to no request.
    m_port.clear(QSerialPort::Input);
    m_lineBusyUntil = steady_clock::now();
    // A wake-up of our own for waits that sleep in the event loop. QSerialPort's
    // read notifier is no help there: it switches itself off for good when it
    // is told of a character that a direct read has taken meanwhile (the
    // read then fails with EAGAIN).
    m_inputWake = std::make_unique<QSocketNotifier>(m_port.handle(), QSocketNotifier::Read);
    m_inputWake->setEnabled(false);
    connect(m_inputWake.get(), &QSocketNotifier::activated, m_inputWake.get(),
            [wake = m_inputWake.get()] { wake->setEnabled(false); });
    return CommResult::success();
}

void CommControl::close()
{
    if (!m_port.isOpen())
        return;
    if (m_lineFailure.isEmpty())
        drainOutput();
    m_inputWake.reset();
    m_port.close();
}

CommResult CommControl::configure(const LineSettings &line, int handshaking)
{
    const auto refused = [this](const QString &what) {
        return CommResult::failure(QStringLiteral("The device refused %1: %2").arg(what, m_port.errorString()));
    };
    if (!m_port.setBaudRate(line.speed))
        return refused(QStringLiteral("%1 baud").arg(line.speed));
    if (!m_port.setDataBits(*dataBitsFor(line.dataBits)))
        return refused(QStringLiteral("%1 data bits").arg(line.dataBits));
    if (!m_port.setParity(parityFor(line.parity)))
        return refused(QStringLiteral("the parity"));
    if (!m_port.setStopBits(stopBitsFor(line.stopBits)))
        return refused(QStringLiteral("%1 stop bits").arg(line.stopBits));
    const QSerialPort::FlowControl flow = handshaking == 0 ? QSerialPort::NoFlowControl
                                          : handshaking == 1 ? QSerialPort::SoftwareControl
                                                             : QSerialPort::HardwareControl;
    if (!m_port.setFlowControl(flow))
        return refused(QStringLiteral("the flow control"));
    const int fd = int(m_port.handle());
    if (handshaking == 3 && !NativeLine::addSoftwareFlowControl(fd))
        return CommResult::failure(QStringLiteral("The device refused XOn/XOff flow control."));
    if (const QString ignored = NativeLine::checkApplied(fd, line, handshaking); !ignored.isEmpty())
        return CommResult::failure(ignored);
    return CommResult::success();
}

CommResult CommControl::setHandshaking(int mode)
{
    if (mode < 0 || mode > 3)
        return CommResult::failure(QStringLiteral("Invalid handshaking value %1 (0 to 3).").arg(mode));
    if (portOpen()) {
        drainOutput();
        if (const CommResult applied = configure(m_settings, mode); !applied) {
            configure(m_settings, m_handshaking);
            return applied;
        }
    }
    m_handshaking = mode;
    return CommResult::success();
}

CommResult CommControl::setInputLen(int length)
{
    if (length < 0 || length > 65535)
        return CommResult::failure(QStringLiteral("Invalid input length %1.").arg(length));
    m_inputLen = length;
    return CommResult::success();
}

CommResult CommControl::setInputMode(int mode)
{
    if (mode != 0 && mode != 1)
        return CommResult::failure(QStringLiteral("Invalid input mode %1 (0 text, 1 binary).").arg(mode));
    m_inputMode = mode;
    return CommResult::success();
}

int CommControl::inBufferCount() const
{
    return m_port.isOpen() ? int(qMin<qint64>(m_port.bytesAvailable(), 65535)) : 0;
}

QByteArray CommControl::input()
{
    if (!m_port.isOpen())
        return {};
    return m_inputLen == 0 ? m_port.readAll() : m_port.read(m_inputLen);
}

QByteArray CommControl::takeCharacter()
{
    if (!portOpen())
        return {};
    if (m_port.bytesAvailable() > 0)
        return m_port.read(1);
    // Nothing fetched by the event loop yet, so whatever the driver holds is
    // newer than anything QSerialPort has handed out: taking it straight
    // from the handle keeps the order and saves the echo-paced loops a pass
    // of the event loop per byte.
    char c = 0;
    QString why;
    switch (NativeLine::readOne(int(m_port.handle()), &c, &why)) {
    case NativeLine::Io::Done:
        return QByteArray(1, c);
    case NativeLine::Io::WouldBlock:
        return {};
    case NativeLine::Io::Failed:
        break;
    }
    failLine(why);
    return {};
}

bool CommControl::waitForInput(int timeoutMs)
{
    if (!portOpen())
        return false;
    if (m_port.bytesAvailable() > 0)
        return true;
    // Straight on the native handle: the character is taken into the port's
    // buffer by the next pass of the event loop.
    return NativeLine::waitReadable(int(m_port.handle()), timeoutMs);
}

bool CommControl::inputWaiting() const
{
    if (!portOpen())
        return false;
    return m_port.bytesAvailable() > 0 || NativeLine::waitReadable(int(m_port.handle()), 0);
}

void CommControl::armInputWake()
{
    if (m_inputWake && portOpen())
        m_inputWake->setEnabled(true);
}

qint64 CommControl::bytesToWrite() const
{
    return m_port.isOpen() ? m_port.bytesToWrite() : 0;
}

CommResult CommControl::output(const QByteArray &bytes)
{
    if (!m_lineFailure.isEmpty())
        return CommResult::failure(m_lineFailure);
    if (!m_port.isOpen())
        return CommResult::failure(QStringLiteral("%1 is not open.").arg(portLabel()));
    qsizetype written = 0;
    if (m_port.bytesToWrite() == 0) {
        // Nothing queued before them: hand the bytes to the driver straight
        // away. Going through QSerialPort's queue would switch its write
        // notifier on and off for every byte of an echo-paced transfer.
        QString why;
        if (NativeLine::writeSome(int(m_port.handle()), bytes.constData(), bytes.size(), &written, &why)
            == NativeLine::Io::Failed) {
            failLine(why);
            return CommResult::failure(m_lineFailure);
        }
    }
    // The rest (all of it when some is queued already) goes out from the event
    // loop as the driver takes it. QSerialPort's own attempt to write at once
    // is left out: it reports a full driver buffer (EAGAIN) as a failure.
    if (written < bytes.size()) {
        const QByteArray rest = bytes.mid(written);
        if (m_port.write(rest) != rest.size())
            return CommResult::failure(QStringLiteral("Writing to %1 failed: %2").arg(portLabel(), m_port.errorString()));
    }
    m_lineBusyUntil = std::max(m_lineBusyUntil, steady_clock::now()) + wireTime(bytes.size());
    return CommResult::success();
}

void CommControl::outputAcknowledged()
{
    if (m_port.isOpen() && m_port.bytesToWrite() == 0)
        m_lineBusyUntil = steady_clock::now();
}

QString CommControl::deviceName() const
{
    return m_port.isOpen() ? m_device : QString();
}

nanoseconds CommControl::wireTime(qint64 bytes) const
{
    const double seconds = bytes * m_settings.bitsPerCharacter() / m_settings.speed;
    return duration_cast<nanoseconds>(duration<double>(seconds));
}

void CommControl::drainOutput()
{
    // Allow twice the wire time plus slack, so a line held by flow control
    // cannot stall the program for ever.
    const auto budget = duration_cast<milliseconds>(wireTime(m_port.bytesToWrite()
                                                             + NativeLine::outputQueued(int(m_port.handle())))) * 2
                        + 2s;
    const QDeadlineTimer deadline(budget.count());
    while (m_port.bytesToWrite() > 0 && !deadline.hasExpired()) {
        if (!m_port.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
    }
    const int fd = int(m_port.handle());
    while (NativeLine::outputQueued(fd) > 0 && !deadline.hasExpired())
        std::this_thread::sleep_for(qMin(wireTime(NativeLine::outputQueued(fd)), nanoseconds(5ms)) + 100us);
    const auto until = qMin(m_lineBusyUntil, steady_clock::now() + milliseconds(deadline.remainingTime()));
    std::this_thread::sleep_until(until);
}

void CommControl::onError(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::PermissionError:
        break;
    default:
        return;
    }
    if (!m_port.isOpen() || !m_lineFailure.isEmpty())
        return;
    // A read or write that would have blocked comes back as a resource error
    // too; the line is only lost when the device says so.
    if (!NativeLine::hasFailed(int(m_port.handle()))) {
        m_port.clearError();
        return;
    }
    failLine(m_port.errorString());
}

void CommControl::failLine(const QString &cause)
{
    if (!m_lineFailure.isEmpty())
        return;
    m_lineFailure = QStringLiteral("%1 (%2) stopped working: %3").arg(portLabel(), m_device, cause);
    emit lineFailed(m_lineFailure);
}
