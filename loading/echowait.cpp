#include "loading/echowait.h"

#include "loading/loadercontext.h"
#include "mainwin/windowstate.h"
#include "serial/commcontrol.h"

#include <QCoreApplication>

namespace {

// The longest the wait blocks on the line alone; window events (a click on
// Cancel, a repaint) wait at most this long to be served.
constexpr qint64 EventSliceMs = 20;

} // namespace

EchoWait::EchoWait(LoaderContext &context)
    : m_context(context)
{
}

EchoWait::Result EchoWait::wait(QDeadlineTimer deadline)
{
    const int presses = m_context.state.CancelPresses;
    for (;;) {
        // Blocking on the line itself wakes as soon as the answer arrives, as a
        // blocking read would; the event loop alone would add a round through
        // its notifiers and wake-ups for every character.
        const int slice = int(qMin(EventSliceMs, qMax<qint64>(0, deadline.remainingTime())));
        QByteArray echo;
        if (m_context.comm.waitForInput(deadline.isForever() ? int(EventSliceMs) : slice))
            echo = m_context.comm.takeCharacter();

        // Every pass lets the pending window events run, answer or not.
        QCoreApplication::processEvents(QEventLoop::AllEvents);

        if (!echo.isEmpty()) {
            m_context.state.LastEcho = echo;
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
    }
}
