#pragma once

#include "browser/filesearch.h"
#include "loading/transferengine.h"
#include "mainwin/activity.h"
#include "serial/portmap.h"
#include "settings/settings.h"
#include "settings/settingsstore.h"

#include <QMainWindow>

#include <deque>
#include <functional>
#include <memory>

namespace Ui { class MainWindow; }

// The main window: file browser, command buttons, message line, progress
// bar, status bar and menus. It is a view of the loading engine and of the
// file search: its buttons start jobs and walks, and it shows what they
// report. It holds the
// program's settings, loaded at start-up and replaced by the settings
// dialog's OK.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    const Settings &settings() const { return m_settings; }
    TransferEngine &engine() { return m_engine; }
    FileSearch &search() { return *m_search; }
    // What runs now; it alone decides the Exit/Cancel button's caption.
    Activity activity() const { return m_activity; }

    // Whether the port is open now, as the engine last reported it.
    bool isOnline() const { return m_online; }
    // Whether the user has asked the program to end; running loops stop.
    bool isEnding() const { return m_ending; }

    // Disables (busy) or enables, in their order, the controls an operation
    // must not start while another runs.
    void setBusy(bool busy);

    static constexpr QColor BackColor() { return QColor(0, 128, 0); }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void startUp();
    void connectBrowser();
    void connectCommands();
    void connectEngine();
    // Ends the program at once: the menu's "E&xit" and the Exit button.
    void endProgram();
    // What every way out does first: the search and the line stop, nothing
    // more is sent, and the event loop is told to end. Once only.
    void stopEverything();
    void startJob(QList<Step> steps);
    void showStatus();
    void showSettingsDialog();
    // Runs what the engine reported, in order; a warning box holds the
    // reports after it back until the user has closed it, as the operation
    // once waited for it.
    void deliver(std::function<void()> report);

    void showStepRunning(Step step);
    void onStepStarted(Step step, const QString &message);
    void onProgressed(qint64 done, qint64 total);
    void onStepFinished(const StepReport &report);

    void begin(Task task);
    void end(Task task);
    void exitOrCancel();
    // The "&Search" button: starts a search, or clears the results when it
    // reads "&Reset".
    void onSearchClicked();
    void showFound(const QStringList &paths);
    void onSearchFinished(const FileSearch::Result &result);
    // Empties the results, brings the browser view back and returns the
    // directory list to the program's working directory.
    void clearSearch();
    void onDriveChanged();
    void onDirectoryListLeft();
    void resetLine();

    std::unique_ptr<Ui::MainWindow> ui;
    SettingsStore m_store;
    PortMap m_portMap;
    Settings m_settings;
    TransferEngine m_engine;
    Activity m_activity;
    std::unique_ptr<FileSearch> m_search;
    bool m_online = false;
    // While a job runs: the settings it started with (a settings dialog
    // confirmed meanwhile applies from the next job on), and the speed the
    // port runs at while it is open.
    Settings m_jobSettings;
    qint32 m_lineSpeed = 0;
    bool m_ending = false;
    std::deque<std::function<void()>> m_reports;
    bool m_delivering = false;
};
