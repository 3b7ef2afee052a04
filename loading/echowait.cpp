#include "loading/echowait.h"

#include "loading/loadercontext.h"
#include "mainwin/windowstate.h"
#include "serial/commcontrol.h"

#include <QCoreApplication>
#include <QTimer>

EchoWait::EchoWait(LoaderContext &context)
    : m_context(context)
{
}

EchoWait::Result EchoWait::wait(QDeadlineTimer deadline)
{
    const int presses = m_context.state.CancelPresses;
    QTimer wakeUp;
    wakeUp.setSingleShot(true);
    if (!deadline.isForever())
        wakeUp.start(int(qMax<qint64>(0, deadline.remainingTime())));

    for (;;) {
        if (m_context.comm.inBufferCount() > 0) {
            m_context.state.LastEcho = m_context.comm.takeCharacter();
            return Result::Echo;
        }
        if (!m_context.comm.portOpen())
            return Result::LineLost;
        if (m_context.ending())
            return Result::Ending;
        if (m_context.state.CancelPresses != presses)
            return Result::Cancelled;
        if (deadline.hasExpired())
            return Result::TimedOut;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}
