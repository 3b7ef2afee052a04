#pragma once

#include "loading/loadercontext.h"
#include "mainwin/windowstate.h"
#include "serial/portmap.h"
#include "settings/settingsstore.h"

#include <QMainWindow>

#include <memory>

class CommControl;
class FileSearch;
class LineSelection;
class VarnelPort;
namespace Ui { class Varnel; }

// The main window: file browser, command buttons, message line, progress
// bar, status bar and menus. It owns the serial control and the state the
// operations share, and runs the start-up that restores the stored port
// configuration.
class Varnel : public QMainWindow
{
    Q_OBJECT

public:
    explicit Varnel(QWidget *parent = nullptr);
    ~Varnel() override;

    WindowState &state() { return m_state; }
    CommControl &comm() { return *m_comm; }
    LineSelection &lineSelection() { return *m_selection; }
    VarnelPort &port() { return *m_port; }
    FileSearch &search() { return *m_search; }

    // Disables (busy) or enables, in their order, the controls an operation
    // must not start while another runs.
    void setBusy(bool busy);

    // Whether the user has asked the program to end; running loops stop.
    bool isEnding() const { return m_ending; }

    static constexpr QColor BackColor() { return QColor(0, 128, 0); }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Form_Load();
    void startupFailed(const QString &description);
    void connectBrowser();
    void connectCommands();
    void endProgram();
    // Runs one operation of the busy group; menu commands wait meanwhile.
    void runOperation(const std::function<void()> &operation);
    void Autosend_Click();

    void cmdExit_Click();
    void drvList_Change();
    void dirList_LostFocus();
    void mnuOptRstUart_Click();

    std::unique_ptr<Ui::Varnel> ui;
    SettingsStore m_store;
    PortMap m_portMap;
    CommControl *m_comm;
    std::unique_ptr<LineSelection> m_selection;
    std::unique_ptr<VarnelPort> m_port;
    WindowState m_state;
    std::unique_ptr<LoaderContext> m_loader;
    std::unique_ptr<FileSearch> m_search;
    bool m_ending = false;
    bool m_operationRunning = false;
};
