#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class MainWindow;

// The program's real main window in a scratch home whose Com1 is `device`,
// with the home as the working directory (where the boot image is looked
// up). Jobs are started by clicking the window's buttons.
class WindowBench
{
public:
    explicit WindowBench(const QString &device);
    ~WindowBench();

    void writeFile(const QString &name, const QByteArray &bytes) const;
    // Shows the window (after the files it is to list are written).
    MainWindow &open();
    MainWindow &window() { return *m_window; }

    void select(const QString &name);
    void setRamOnly(bool on);

    // Clicks the button and runs the event loop until the engine reports
    // the job's end; the seconds from the click to that report, and the
    // steady pace in between (see JobRun). The window's message line must
    // then say `expected`.
    struct Run
    {
        double seconds = 0;
        double steadyPerByte = 0;
    };
    Run run(const char *button, const QString &expected);

    // Runs the event loop for `ms` milliseconds.
    static void idle(int ms);

private:
    QString m_previousDir;
    QTemporaryDir m_home;
    std::unique_ptr<MainWindow> m_window;
};
