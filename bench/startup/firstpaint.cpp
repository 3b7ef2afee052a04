#include "firstpaint.h"

#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <cstdio>

FirstPaint::FirstPaint(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    window->installEventFilter(this);
}

long FirstPaint::peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line; !(line = status.readLine()).isEmpty();) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

bool FirstPaint::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_seen && watched == m_window && event->type() == QEvent::Paint) {
        m_seen = true;
        // Once the paint has finished.
        QTimer::singleShot(0, this, [this] {
            std::puts("painted");
            std::fflush(stdout);
            emit painted();
        });
    }
    return QObject::eventFilter(watched, event);
}
