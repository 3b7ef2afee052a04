#pragma once

#include <QObject>
#include <QPointer>

#include "settings/settingsdialog.h"

class CommControl;
class PortMap;
class SettingsStore;
class QWidget;

// The current texts of the settings dialog's lists: port, speed, data bits,
// parity, stop bits and CPU. Reading or writing any of them loads the dialog
// (without showing it) when it is not loaded; loading selects the values the
// port and the store hold at that moment.
class LineSelection : public QObject
{
    Q_OBJECT

public:
    LineSelection(CommControl &comm, SettingsStore &store, const PortMap &ports, QWidget *dialogParent);
    ~LineSelection() override;

    QString port();
    QString speed();
    QString dataBits();
    QString parity();
    QString stopBits();
    QString cpu();
    void setSpeed(const QString &speed);

    bool isLoaded() const { return m_dialog != nullptr; }

    // Shows the dialog modally (loading it first if needed) and unloads it
    // when the user closes it, by OK, Cancel or the close box.
    void showDialog();

    // The loaded dialog, loading it if needed.
    SettingsDialog &dialog();

signals:
    // Forwarded from the dialog: new settings were applied and stored.
    void applied();

private:
    void unload();

    CommControl &m_comm;
    SettingsStore &m_store;
    const PortMap &m_ports;
    QWidget *m_dialogParent;
    QPointer<SettingsDialog> m_dialog;
};
