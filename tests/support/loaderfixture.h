#pragma once

#include "mainwin/mainwindow.h"
#include "tests/support/messagerecorder.h"
#include "tests/support/targetdata.h"
#include "tests/support/testhome.h"
#include "tools/hc11sim/target.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;

// A main window whose Com1 is a simulated 68HC11 on a pseudo-terminal, in a
// temporary home and working directory, with message boxes recorded.
class LoaderFixture
{
public:
    explicit LoaderFixture(hc11sim::Options target = {});
    ~LoaderFixture();

    TestHome &home() { return m_home; }
    MessageRecorder &boxes() { return m_boxes; }
    hc11sim::Target &target() { return *m_target; }
    MainWindow &window() { return *m_window; }

    // Writes a file into the working directory (or a path below it).
    QString writeFile(const QString &name, const QByteArray &bytes) const;
    // Opens the main window (after the files and the store are in place).
    MainWindow &start();
    // Selects a file of the file list, as a click does.
    void select(const QString &name);
    // Clicks a button; it returns when the job it starts has ended and the
    // window has shown its end.
    void click(const char *button);
    // Waits until the window's engine has no job (false after a generous
    // limit that only a hang reaches).
    bool waitIdle();
    // Presses Cancel once condition holds, checked while an operation runs.
    void cancelWhen(std::function<bool()> condition);
    // The plugged-out simulated adapter comes back as a new device.
    bool replug();

    QString message() const;
    QPushButton *button(const char *name) const;

    // Bytes the target received while in a phase, in order.
    QByteArray received(hc11sim::Phase phase) const;
    QByteArray receivedAll() const;
    QByteArray bootImage() const;
    QByteArray memory() const;

private:
    TestHome m_home;
    MessageRecorder m_boxes;
    std::unique_ptr<hc11sim::Target> m_target;
    std::unique_ptr<MainWindow> m_window;
    std::function<bool()> m_cancelCondition;
};
