#include "standinreader.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <cstdio>

namespace {

long events = 0;

// What a screen reader's bridge asks of each event it hears of.
void readLikeAScreenReader(QAccessibleEvent *event)
{
    ++events;
    QAccessibleInterface *target = event->accessibleInterface();
    if (!target || !target->isValid())
        return;
    const QString name = target->text(QAccessible::Name);
    const QAccessible::Role role = target->role();
    const QAccessible::State state = target->state();
    const int children = target->childCount();
    Q_UNUSED(name);
    Q_UNUSED(role);
    Q_UNUSED(state);
    Q_UNUSED(children);
}

} // namespace

bool startStandInReader()
{
    // The platform turns accessibility on once it has found the desktop's
    // accessibility bus, which takes a few passes of the loop.
    QElapsedTimer waited;
    waited.start();
    while (!QAccessible::isActive() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!QAccessible::isActive()) {
        std::fprintf(stderr, "accessibility is not on (platform %s); run the program through "
                             "scripts/lib/a11y-session.sh, which starts the bus for it\n",
                     qPrintable(QGuiApplication::platformName()));
        return false;
    }
    QAccessible::installUpdateHandler(readLikeAScreenReader);
    return true;
}

long standInReaderEvents()
{
    return events;
}
