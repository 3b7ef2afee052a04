#pragma once

#include "serial/commresult.h"

#include <QString>

class CommControl;
class LineSelection;
class StatusBar;

// The port service: configures, opens and closes the serial port from the
// settings dialog's current selection, and reports the connection in the
// main window's status bar. It is the only writer of PortOnline after
// start-up.
class VarnelPort
{
public:
    VarnelPort(CommControl &comm, LineSelection &selection, StatusBar &statusBar);

    // Writes the line settings text built from the selection to the port.
    // A refusal is returned to the caller, not shown.
    CommResult ApplyLineSettings();

    // Opens the port; a failure is shown in a warning box. PortOnline
    // becomes 1 only when the port really is open. Returns whether it is.
    bool OpenPort();

    // Closes the port (after its output has drained); PortOnline becomes 0.
    void ClosePort();

    // "Current settings:  Com1 @ 9600 baud - HC11F1 - (Offline)"
    void ShowStatus();

    static QString lineSettingsText(const QString &speed, const QString &parity,
                                    const QString &dataBits, const QString &stopBits);
    static QString statusText(const QString &port, const QString &speed, const QString &cpu, bool online);

private:
    CommControl &m_comm;
    LineSelection &m_selection;
    StatusBar &m_statusBar;
};
