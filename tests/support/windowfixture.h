#pragma once

#include "mainwin/mainwindow.h"
#include "tests/support/messagerecorder.h"
#include "tests/support/testhome.h"

#include <QString>

#include <memory>

// The main window as a test starts it: in a temporary home of its own (so
// its settings file is the test's), with every message box recorded. The
// window is made by start(), as many times as a test wants to start the
// program anew.
class WindowFixture
{
public:
    WindowFixture();
    ~WindowFixture();
    WindowFixture(const WindowFixture &) = delete;
    WindowFixture &operator=(const WindowFixture &) = delete;

    // Ends the window running so far (if any) and starts a new one.
    MainWindow &start();
    // Ends the window, as the program's end would.
    void stop();

    MainWindow &window() const { return *m_window; }
    TestHome &home() const { return *m_home; }
    MessageRecorder &boxes() const { return *m_boxes; }

    // The window's control of the given name; fails the run if there is none.
    template<typename T> T *child(const char *name) const
    {
        T *found = m_window->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no child %s", name);
        return found;
    }
    QString statusText() const;

private:
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<MessageRecorder> m_boxes;
    std::unique_ptr<MainWindow> m_window;
};
