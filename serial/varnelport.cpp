#include "serial/varnelport.h"

#include "app/messageboxes.h"
#include "app/varnelglob.h"
#include "serial/commcontrol.h"
#include "settings/lineselection.h"

#include "mainwin/statusbar.h"

VarnelPort::VarnelPort(CommControl &comm, LineSelection &selection, StatusBar &statusBar)
    : m_comm(comm)
    , m_selection(selection)
    , m_statusBar(statusBar)
{
}

QString VarnelPort::lineSettingsText(const QString &speed, const QString &parity,
                                     const QString &dataBits, const QString &stopBits)
{
    return speed.trimmed() + QLatin1Char(',') + parity.left(1) + QLatin1Char(',') + dataBits.trimmed()
           + QLatin1Char(',') + stopBits.trimmed();
}

QString VarnelPort::statusText(const QString &port, const QString &speed, const QString &cpu, bool online)
{
    return QStringLiteral("Current settings:  ") + port + QStringLiteral(" @ ") + speed
           + QStringLiteral(" baud") + QStringLiteral(" - ") + cpu
           + (online ? QStringLiteral(" - (Online)") : QStringLiteral(" - (Offline)"));
}

CommResult VarnelPort::ApplyLineSettings()
{
    return m_comm.setSettings(lineSettingsText(m_selection.speed(), m_selection.parity(),
                                               m_selection.dataBits(), m_selection.stopBits()));
}

bool VarnelPort::OpenPort()
{
    const CommResult opened = m_comm.setPortOpen(true);
    if (!opened)
        MessageBoxes::warning(opened.description());
    varnelglob.PortOnline = opened ? 1 : 0;
    return opened.ok();
}

void VarnelPort::ClosePort()
{
    if (const CommResult closed = m_comm.setPortOpen(false); !closed)
        MessageBoxes::warning(closed.description());
    varnelglob.PortOnline = 0;
}

void VarnelPort::ShowStatus()
{
    m_statusBar.setSimpleText(statusText(m_selection.port(), m_selection.speed(), m_selection.cpu(),
                                       varnelglob.PortOnline != 0));
}
