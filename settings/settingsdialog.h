#pragma once

#include <QDialog>

#include <memory>

class CommControl;
class PortMap;
class SettingsStore;
namespace Ui { class SettingsDialog; }

// The settings dialog: chooses port, line parameters, flow control, echo and
// CPU variant, applies them to the serial control and stores them. While
// loaded, its lists are also the program's current line selection.
class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    SettingsDialog(CommControl &comm, SettingsStore &store, const PortMap &ports, QWidget *parent = nullptr);
    ~SettingsDialog() override;

    // Fills the lists and selects what the port and the store hold now.
    void LoadPropertySettings();

    // The list texts a line settings text selects, read by the fixed widths
    // behind the speed (",p,d,s", or ",p,d,1.5" when it holds a full stop).
    struct Selection
    {
        QString speed;
        int parityIndex = -1;  // Even, Odd, None, Mark, Space; -1 for none
        QString dataBits;
        QString stopBits;
    };
    static Selection splitSettings(const QString &text);

    QString portText() const;
    QString speedText() const;
    QString dataBitsText() const;
    QString parityText() const;
    QString stopBitsText() const;
    QString cpuText() const;
    void selectSpeed(const QString &speed);

    int FlowChoice() const { return m_flowChoice; }
    bool EchoChoice() const { return m_echoChoice; }

signals:
    // OK applied and stored new settings; the status bar should show them.
    void applied();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void cmdOK_Click();
    void centreOnScreen();

    std::unique_ptr<Ui::SettingsDialog> ui;
    CommControl &m_comm;
    SettingsStore &m_store;
    const PortMap &m_ports;
    int m_flowChoice = 0;
    bool m_echoChoice = false;
};
