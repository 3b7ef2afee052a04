#pragma once

#include "mainwin/centreddialog.h"
#include "settings/settings.h"

#include <functional>
#include <memory>

class PortMap;
namespace Ui { class SettingsDialog; }

// The settings dialog: chooses port, line parameters, flow control, echo and
// CPU variant. It edits a copy of the program's settings; OK checks the
// choice and accepts it, and the caller takes settings() from there.
class SettingsDialog : public CentredDialog
{
    Q_OBJECT

public:
    // Shows why OK cannot accept a choice; the dialog stays open.
    using Warn = std::function<void(const QString &)>;

    SettingsDialog(const Settings &current, const PortMap &ports, Warn warn, QWidget *parent = nullptr);
    ~SettingsDialog() override;

    // The settings as OK accepted them (the ones given until then).
    const Settings &settings() const { return m_settings; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void loadSettings();
    void accept() override;

    std::unique_ptr<Ui::SettingsDialog> ui;
    Settings m_settings;
    const PortMap &m_ports;
    Warn m_warn;
};
