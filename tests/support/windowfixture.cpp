#include "tests/support/windowfixture.h"

#include "mainwin/statusbar.h"

WindowFixture::WindowFixture()
    : m_home(std::make_unique<TestHome>())
    , m_boxes(std::make_unique<MessageRecorder>())
{
    m_home->enter();
}

WindowFixture::~WindowFixture()
{
    // The window first: it may still write to the store in the home.
    m_window.reset();
    m_boxes.reset();
    m_home.reset();
}

MainWindow &WindowFixture::start()
{
    m_window.reset();
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    return *m_window;
}

void WindowFixture::stop()
{
    m_window.reset();
}

QString WindowFixture::statusText() const
{
    return child<StatusBar>("StatusBar1")->simpleText();
}
