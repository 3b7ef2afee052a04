#include "mainwin/desktoptextcolour.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

DesktopTextColour::DesktopTextColour(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    window->installEventFilter(this);
}

void DesktopTextColour::apply(QWidget *window)
{
    (new DesktopTextColour(window))->refresh();
}

void DesktopTextColour::refresh()
{
    const QPalette desktop = QApplication::palette();
    for (QWidget *inner : m_window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (inner->isWindow())
            continue;
        QPalette palette = inner->palette();
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            palette.setColor(group, QPalette::WindowText, desktop.color(group, QPalette::WindowText));
        inner->setPalette(palette);
    }
}

bool DesktopTextColour::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::ApplicationPaletteChange)
        refresh();
    return QObject::eventFilter(watched, event);
}
