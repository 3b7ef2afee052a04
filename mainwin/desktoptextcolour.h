#pragma once

#include <QObject>

class QWidget;

// Keeps a window's foreground colour to the window itself.
//
// Qt passes a window's text colour on to every control on it. The main
// window's foreground is its own (magenta, unreadable on its green): the
// controls on it draw their text in the desktop's text colour, except those
// that set a colour of their own. This gives the window's inner widgets (the
// central widget, menu bar and status bar) the desktop's text colour, and
// again whenever the desktop's palette changes. It lives as the window's
// child.
class DesktopTextColour : public QObject
{
    Q_OBJECT

public:
    static void apply(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit DesktopTextColour(QWidget *window);
    void refresh();

    QWidget *m_window;
};
