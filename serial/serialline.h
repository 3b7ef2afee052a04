#pragma once

#include "serial/commresult.h"
#include "serial/flowcontrol.h"
#include "serial/linesettings.h"
#include "serial/nativeline.h"

#include <QSerialPort>

#include <functional>

// The serial line to the target as the loading engine uses it: opened for one
// job and closed after it, all on one thread. QSerialPort opens, locks and
// configures the device; bytes move straight through its native handle, so
// an echoed byte costs one write and one read.
//
// Every failure carries a description a user can read. Changing the line
// settings and closing first drain what was written, through the driver's own
// drain, so every byte leaves at the settings it was written with.
class SerialLine
{
public:
    // How reads and writes behave: Echo, one byte out and a read that waits
    // up to ReadSliceMs for the answer; Stream, what the driver takes now.
    using Pacing = NativeLine::Pacing;
    static constexpr int ReadSliceMs = NativeLine::ReadSliceMs;

    enum class Read { Byte, Nothing, Failed };

    // Asked during a drain: true gives the drain up (the program is ending).
    using GiveUp = std::function<bool()>;

    SerialLine();
    ~SerialLine();
    SerialLine(const SerialLine &) = delete;
    SerialLine &operator=(const SerialLine &) = delete;

    // Opens `device`, the port the user knows as `label` ("Com1"), with the
    // given settings, in Echo pacing. Characters that arrived while it was
    // closed are dropped: they answer no request.
    CommResult open(const QString &label, const QString &device, const LineSettings &line, FlowControl flow);
    bool isOpen() const { return m_port.isOpen(); }

    // What kept the last open() from succeeding, for a caller that tells
    // a bad setting apart from a busy or missing device.
    enum class OpenFailure {
        None,           // it opened
        SettingRefused, // the line settings: none of this system's devices, or this device, can run them
        InUse,          // another program (or handle) holds the device
        Other,          // no device, not a serial device, no permission, ...
    };
    OpenFailure openFailure() const { return m_openFailure; }

    // Drains, then runs the open line with new settings. A refusal leaves the
    // line as it was.
    CommResult setLineSettings(const LineSettings &line, const GiveUp &giveUp = {});
    const LineSettings &lineSettings() const { return m_line; }

    // Drains (see drain()), then closes. When the drain fails the unsent
    // output is thrown away and the failure returned.
    CommResult close(const GiveUp &giveUp = {});
    // Closes at once, throwing unsent output away.
    void abandon();

    // Waits until the driver has sent everything written: first until its
    // queue is empty, then the driver's own drain (the UART's FIFO, an
    // adapter's buffer). Never longer than the queue's wire time plus 2 s:
    // a line held that long by flow control is reported as such.
    CommResult drain(const GiveUp &giveUp = {});

    void setPacing(Pacing pacing);

    // Echo pacing: hands one byte to the driver.
    CommResult write(char byte);
    // Stream pacing: hands the driver what it takes now; returns how many.
    // -1 when the line failed (failure() tells why).
    qsizetype writeSome(const char *data, qsizetype size);
    // Takes one received character. Echo pacing waits up to one slice for it.
    Read read(char *byte);
    // Stream pacing: waits up to timeoutMs for what `ready` names.
    enum class Ready { Read, Write, ReadOrWrite };
    void waitReady(Ready ready, int timeoutMs);

    // Sets (on) or clears a modem control line of the open port, as a
    // fixture that wires it to the board's RESET needs. A device without
    // modem lines (a pseudo-terminal, some adapters) refuses, and says so.
    enum class ModemLine { Dtr, Rts };
    CommResult setModemLine(ModemLine line, bool on);

    // Why the line stopped working (device unplugged, I/O error), or "".
    QString failure() const { return m_failure; }
    // Whether the driver granted low-latency mode.
    bool lowLatency() const { return m_lowLatency; }

private:
    CommResult configure(const LineSettings &line, FlowControl flow);
    CommResult lineFailed(const QString &cause);
    CommResult refusedSetting(const QString &description);
    int handle() const;

    QSerialPort m_port;
    QString m_label;
    QString m_device;
    LineSettings m_line;
    FlowControl m_flow = FlowControl::None;
    Pacing m_pacing = Pacing::Echo;
    QString m_failure;
    bool m_lowLatency = false;
    OpenFailure m_openFailure = OpenFailure::None;
};
