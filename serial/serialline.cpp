#include "serial/serialline.h"

#include "serial/nativeline.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <thread>

#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace std::chrono;

namespace {

QSerialPort::DataBits dataBitsFor(int bits)
{
    switch (bits) {
    case 5: return QSerialPort::Data5;
    case 6: return QSerialPort::Data6;
    case 7: return QSerialPort::Data7;
    default: return QSerialPort::Data8;
    }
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

QSerialPort::FlowControl flowFor(FlowControl flow)
{
    switch (flow) {
    case FlowControl::None: return QSerialPort::NoFlowControl;
    case FlowControl::XonXoff: return QSerialPort::SoftwareControl;
    case FlowControl::RtsCts:
    case FlowControl::RtsCtsAndXonXoff: return QSerialPort::HardwareControl;
    }
    return QSerialPort::NoFlowControl;
}

// Why opening the device failed, in words that tell the user what to do.
// QSerialPort reports a device another program holds (by its lock file or
// the driver's exclusive mode) as a permission error, and a file that is no
// terminal by the driver's "inappropriate ioctl" text.
const QString InUse = QStringLiteral("it is in use by another program.");

QString whyNotOpened(const QSerialPort &port, const QString &device)
{
    if (port.error() == QSerialPort::PermissionError
        && ::access(QFile::encodeName(device).constData(), R_OK | W_OK) == 0)
        return InUse;
    if (port.error() == QSerialPort::UnsupportedOperationError && port.errorString() == qt_error_string(ENOTTY))
        return QStringLiteral("it is not a serial device.");
    return port.errorString();
}

nanoseconds wireTime(const LineSettings &line, qint64 characters)
{
    return duration_cast<nanoseconds>(duration<double>(characters * line.bitsPerCharacter() / line.speed));
}

// Beyond the queue's wire time, how long a drain waits for a line that does
// not move before it reports it held.
constexpr milliseconds DrainSlack = 2s;

} // namespace

SerialLine::SerialLine() = default;

SerialLine::~SerialLine()
{
    abandon();
}

int SerialLine::handle() const
{
    return int(m_port.handle());
}

CommResult SerialLine::open(const QString &label, const QString &device, const LineSettings &line, FlowControl flow)
{
    abandon();
    m_label = label;
    m_device = device;
    m_failure.clear();
    m_openFailure = OpenFailure::Other;
    if (device.isEmpty())
        return CommResult::failure(QStringLiteral("%1 has no serial device behind it. Plug in the adapter, "
                                                  "or name its device under [Ports] %1= in the settings file.")
                                       .arg(label));
    // No file name holds a NUL character; QSerialPort's device lock would
    // retry such a name without end.
    if (device.contains(QChar(0)))
        return CommResult::failure(QStringLiteral("%1 names the device \"%2\", which is not a valid path. "
                                                  "Correct [Ports] %1= in the settings file.")
                                       .arg(label, QString(device).replace(QChar(0), QStringLiteral("\\0"))));
    if (const QString no = line.unsupportedHere(); !no.isEmpty())
        return refusedSetting(QStringLiteral("%1 (%2): %3").arg(label, device, no));
    // The device itself, not the name it was given: a link (/dev/serial/by-id/...)
    // or a ComN mapping names the same device as its /dev/tty... path, and the
    // lock file QSerialPort takes is named after the path it opens.
    const QString resolved = QFileInfo(device).canonicalFilePath();
    m_port.setPortName(resolved.isEmpty() ? device : resolved);
    if (!m_port.open(QIODevice::ReadWrite)) {
        const QString why = whyNotOpened(m_port, device);
        m_openFailure = why == InUse ? OpenFailure::InUse : OpenFailure::Other;
        return CommResult::failure(QStringLiteral("%1 (%2) could not be opened: %3").arg(label, device, why));
    }
    // The lock file and the driver's exclusive mode both let root through,
    // and a lock file may sit where another program does not look: a lock
    // on the open device (its inode, whatever its name) holds for everyone.
    if (::flock(handle(), LOCK_EX | LOCK_NB) != 0) {
        m_port.close();
        m_openFailure = OpenFailure::InUse;
        return CommResult::failure(QStringLiteral("%1 (%2) could not be opened: %3").arg(label, device, InUse));
    }
    m_pacing = Pacing::Echo;
    if (const CommResult configured = configure(line, flow); !configured) {
        m_port.close();
        return refusedSetting(QStringLiteral("%1 (%2): %3").arg(label, device, configured.description()));
    }
    m_line = line;
    m_flow = flow;
    // Adapters whose driver has no such mode keep their latency; that is
    // slower, never wrong, so a refusal goes unreported.
    m_lowLatency = NativeLine::requestLowLatency(handle());
    m_port.clear(QSerialPort::Input);
    m_openFailure = OpenFailure::None;
    return CommResult::success();
}

CommResult SerialLine::refusedSetting(const QString &description)
{
    m_openFailure = OpenFailure::SettingRefused;
    return CommResult::failure(description);
}

CommResult SerialLine::configure(const LineSettings &line, FlowControl flow)
{
    const auto refused = [this](const QString &what) {
        return CommResult::failure(QStringLiteral("The device refused %1: %2").arg(what, m_port.errorString()));
    };
    if (!m_port.setBaudRate(line.speed))
        return refused(QStringLiteral("%1 baud").arg(line.speed));
    if (!m_port.setDataBits(dataBitsFor(line.dataBits)))
        return refused(QStringLiteral("%1 data bits").arg(line.dataBits));
    if (!m_port.setParity(parityFor(line.parity)))
        return refused(QStringLiteral("the parity"));
    if (!m_port.setStopBits(stopBitsFor(line.stopBits)))
        return refused(QStringLiteral("%1 stop bits").arg(line.stopBits));
    if (!m_port.setFlowControl(flowFor(flow)))
        return refused(QStringLiteral("the flow control"));
    if (flow == FlowControl::RtsCtsAndXonXoff && !NativeLine::addSoftwareFlowControl(handle()))
        return CommResult::failure(QStringLiteral("The device refused XOn/XOff flow control."));
    if (const QString ignored = NativeLine::checkApplied(handle(), line, flow); !ignored.isEmpty())
        return CommResult::failure(ignored);
    // QSerialPort writes its own idea of the read timeouts with every setting.
    setPacing(m_pacing);
    return CommResult::success();
}

CommResult SerialLine::setLineSettings(const LineSettings &line, const GiveUp &giveUp)
{
    if (const QString no = line.unsupportedHere(); !no.isEmpty())
        return CommResult::failure(no);
    if (!isOpen()) {
        m_line = line;
        return CommResult::success();
    }
    if (const CommResult drained = drain(giveUp); !drained)
        return drained;
    if (const CommResult applied = configure(line, m_flow); !applied) {
        configure(m_line, m_flow);
        return CommResult::failure(QStringLiteral("%1 (%2): %3").arg(m_label, m_device, applied.description()));
    }
    m_line = line;
    return CommResult::success();
}

CommResult SerialLine::drain(const GiveUp &giveUp)
{
    if (!isOpen() || !m_failure.isEmpty())
        return CommResult::success();
    const int fd = handle();
    int queued = NativeLine::outputQueued(fd);
    const QDeadlineTimer deadline(duration_cast<milliseconds>(wireTime(m_line, queued)) + DrainSlack);
    for (; queued > 0; queued = NativeLine::outputQueued(fd)) {
        if (giveUp && giveUp())
            return CommResult::failure(QStringLiteral("%1 (%2): the drain was given up.").arg(m_label, m_device));
        if (const QString why = NativeLine::failure(fd); !why.isEmpty())
            return lineFailed(why);
        if (deadline.hasExpired()) {
            const QString cause = m_flow == FlowControl::None
                                      ? QStringLiteral("the device did not send them")
                                      : QStringLiteral("the line is held by flow control");
            return CommResult::failure(QStringLiteral("%1 (%2) could not send its last %3 bytes in time: %4.")
                                           .arg(m_label, m_device)
                                           .arg(queued)
                                           .arg(cause));
        }
        // Sleep about as long as the queue takes, in short steps so a
        // program that is ending need not wait.
        std::this_thread::sleep_for(std::clamp<nanoseconds>(wireTime(m_line, queued), 1ms, 20ms));
    }
    // The queue is empty; the driver's drain waits for the hardware's FIFO.
    NativeLine::drain(fd);
    return CommResult::success();
}

CommResult SerialLine::close(const GiveUp &giveUp)
{
    if (!isOpen())
        return CommResult::success();
    const CommResult drained = drain(giveUp);
    if (!drained)
        NativeLine::discardOutput(handle());
    m_port.close();
    return drained;
}

void SerialLine::abandon()
{
    if (!isOpen())
        return;
    NativeLine::discardOutput(handle());
    m_port.close();
}

void SerialLine::setPacing(Pacing pacing)
{
    m_pacing = pacing;
    if (isOpen())
        NativeLine::setPacing(handle(), pacing);
}

CommResult SerialLine::lineFailed(const QString &cause)
{
    if (m_failure.isEmpty())
        m_failure = QStringLiteral("%1 (%2) stopped working: %3").arg(m_label, m_device, cause);
    return CommResult::failure(m_failure);
}

CommResult SerialLine::write(char byte)
{
    return writeSome(&byte, 1) == 1 ? CommResult::success()
           : m_failure.isEmpty()    ? CommResult::failure(QStringLiteral("%1 (%2) took no byte.").arg(m_label, m_device))
                                    : CommResult::failure(m_failure);
}

qsizetype SerialLine::writeSome(const char *data, qsizetype size)
{
    if (!m_failure.isEmpty())
        return -1;
    if (!isOpen()) {
        lineFailed(QStringLiteral("the port is not open"));
        return -1;
    }
    qsizetype written = 0;
    QString why;
    if (NativeLine::writeSome(handle(), data, size, &written, &why) == NativeLine::Io::Failed) {
        lineFailed(why);
        return -1;
    }
    return written;
}

SerialLine::Read SerialLine::read(char *byte)
{
    if (!m_failure.isEmpty() || !isOpen())
        return Read::Failed;
    QString why;
    switch (NativeLine::readOne(handle(), byte, &why)) {
    case NativeLine::Io::Done:
        return Read::Byte;
    case NativeLine::Io::WouldBlock:
        return Read::Nothing;
    case NativeLine::Io::Empty:
        why = NativeLine::failure(handle());
        if (why.isEmpty())
            return Read::Nothing;
        break;
    case NativeLine::Io::Failed:
        break;
    }
    lineFailed(why);
    return Read::Failed;
}

void SerialLine::waitReady(Ready ready, int timeoutMs)
{
    if (isOpen())
        NativeLine::waitReady(handle(), ready != Ready::Write, ready != Ready::Read, timeoutMs);
}

CommResult SerialLine::setModemLine(ModemLine line, bool on)
{
    const QString name = line == ModemLine::Dtr ? QStringLiteral("DTR") : QStringLiteral("RTS");
    if (!isOpen())
        return CommResult::failure(QStringLiteral("%1 (%2) is not open: %3 cannot be set.").arg(m_label, m_device, name));
    int bits = line == ModemLine::Dtr ? TIOCM_DTR : TIOCM_RTS;
    if (::ioctl(handle(), on ? TIOCMBIS : TIOCMBIC, &bits) != 0) {
        const int error = errno;
        const QString why = error == ENOTTY || error == EINVAL || error == EIO
            ? QStringLiteral("the device has no modem lines (a pseudo-terminal, or an adapter without them)")
            : qt_error_string(error);
        return CommResult::failure(QStringLiteral("%1 (%2): %3 cannot be %4: %5.")
                                       .arg(m_label, m_device, name, on ? QStringLiteral("set") : QStringLiteral("cleared"), why));
    }
    return CommResult::success();
}
