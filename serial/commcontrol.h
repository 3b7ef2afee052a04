#pragma once

#include "serial/commresult.h"
#include "serial/linesettings.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QSocketNotifier>

#include <chrono>
#include <functional>
#include <memory>

// The program's one path to the serial line: a small control with the
// properties the rest of the program uses (port number, line settings text,
// open state, handshaking, input length and mode, received characters and
// output), over QSerialPort.
//
// Writing a property can fail; a failure carries a description and leaves
// the property as it was. Bytes handed to output() go out in order and
// unchanged, and a later change of the line settings or a close waits until
// they have left at the settings they were written with.
class CommControl : public QObject
{
    Q_OBJECT

public:
    // Gives the device path behind a port number, or "" when there is none.
    using DeviceResolver = std::function<QString(int)>;

    explicit CommControl(DeviceResolver resolver, QObject *parent = nullptr);
    ~CommControl() override;

    int commPort() const { return m_commPort; }
    CommResult setCommPort(int port);

    QString settings() const { return m_settings.toString(); }
    CommResult setSettings(const QString &text);

    bool portOpen() const;
    CommResult setPortOpen(bool open);

    int handshaking() const { return m_handshaking; }
    CommResult setHandshaking(int mode);

    int inputLen() const { return m_inputLen; }
    CommResult setInputLen(int length);

    int inputMode() const { return m_inputMode; }
    CommResult setInputMode(int mode);

    // Received characters waiting to be read.
    int inBufferCount() const;

    // Takes the waiting characters: at most inputLen of them, all when 0.
    QByteArray input();

    // Takes exactly one waiting character, whatever inputLen holds: the
    // oldest, whether the event loop has already fetched it or it still waits
    // in the driver. Empty when none is waiting.
    QByteArray takeCharacter();

    // Bytes handed to output() that the driver has not taken yet.
    qint64 bytesToWrite() const;

    // Blocks up to timeoutMs until the open port has a character to read
    // (or fails). Returns true when one is waiting. Window events are not
    // served meanwhile; callers bound the time accordingly.
    bool waitForInput(int timeoutMs);

    // Whether a character is waiting, fetched or still in the driver.
    bool inputWaiting() const;

    // Makes the next character to arrive wake the event loop once, for a wait
    // that sleeps there (QCoreApplication::processEvents(WaitForMoreEvents)).
    void armInputWake();

    CommResult output(const QByteArray &bytes);

    // The peer has answered for every character handed to output() so far,
    // so none is still on its way: closing the port or changing the line need
    // not wait for the time the wire would take to carry them. Echo-paced
    // transfers call it with each answer.
    void outputAcknowledged();

    // Why the open port stopped working (device unplugged, I/O error), or ""
    // while it works. A failed port counts as closed.
    QString lineFailure() const { return m_lineFailure; }

    // Whether the driver of the open port granted low-latency mode.
    bool lowLatency() const { return m_lowLatency; }

    // The device the port uses while open ("" when closed).
    QString deviceName() const;

    // Human name of the port: "Com3".
    QString portLabel() const;

signals:
    // New characters arrived (they are counted by inBufferCount()).
    void inputArrived();
    // The open port failed; lineFailure() tells why.
    void lineFailed(const QString &description);

private:
    CommResult open();
    void close();
    CommResult configure(const LineSettings &line, int handshaking);
    void drainOutput();
    void onError(QSerialPort::SerialPortError error);
    void failLine(const QString &cause);
    std::chrono::nanoseconds wireTime(qint64 bytes) const;

    DeviceResolver m_resolver;
    QSerialPort m_port {this}; // a child, so its notifiers can be found
    QString m_device;
    int m_commPort = 1;
    LineSettings m_settings;
    int m_handshaking = 0;
    int m_inputLen = 0;
    int m_inputMode = 0;
    QString m_lineFailure;
    // When the last byte handed to the line will have left it at the current
    // speed. A pseudo-terminal reports its output sent the moment it is
    // queued; changing the line before a real wire could have carried the
    // bytes would misrepresent them, so a drain also waits for this. Over a
    // line faster than its nominal speed (a pseudo-terminal again) the
    // estimate runs ahead of the truth; an answer from the peer brings it
    // back (outputAcknowledged()).
    std::chrono::steady_clock::time_point m_lineBusyUntil {};
    bool m_lowLatency = false;
    std::unique_ptr<QSocketNotifier> m_inputWake; // while open
};
