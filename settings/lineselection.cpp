#include "settings/lineselection.h"

#include "settings/settingsdialog.h"

LineSelection::LineSelection(CommControl &comm, SettingsStore &store, const PortMap &ports, QWidget *dialogParent)
    : m_comm(comm)
    , m_store(store)
    , m_ports(ports)
    , m_dialogParent(dialogParent)
{
}

LineSelection::~LineSelection()
{
    unload();
}

SettingsDialog &LineSelection::dialog()
{
    if (!m_dialog) {
        // Owned by its parent window; unload() deletes it earlier.
        m_dialog = new SettingsDialog(m_comm, m_store, m_ports, m_dialogParent);
        connect(m_dialog, &SettingsDialog::applied, this, &LineSelection::applied);
    }
    return *m_dialog;
}

void LineSelection::unload()
{
    delete m_dialog;
}

void LineSelection::showDialog()
{
    dialog().exec();
    unload();
}

QString LineSelection::port() { return dialog().portText(); }
QString LineSelection::speed() { return dialog().speedText(); }
QString LineSelection::dataBits() { return dialog().dataBitsText(); }
QString LineSelection::parity() { return dialog().parityText(); }
QString LineSelection::stopBits() { return dialog().stopBitsText(); }
QString LineSelection::cpu() { return dialog().cpuText(); }

void LineSelection::setSpeed(const QString &speed)
{
    dialog().selectSpeed(speed);
}
