#include "mainwin/enterkeyfilter.h"

#include <QKeyEvent>
#include <QWidget>

void EnterKeyFilter::passOn(QWidget *control)
{
    control->installEventFilter(new EnterKeyFilter(control));
}

bool EnterKeyFilter::eventFilter(QObject *, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    // Kept from the control, and ignored: the application then offers the
    // key to the control's parents in turn.
    event->ignore();
    return true;
}
