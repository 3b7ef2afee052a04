#include "loading/echowait.h"

#include "loading/loadercontext.h"
#include "mainwin/windowstate.h"
#include "serial/commcontrol.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

// How long a wait first blocks on the line alone. A target that answers at
// once (2 characters at 1200 baud take 17 ms) is heard within it, and waking
// straight from the line is as quick as a blocking read; window events wait
// at most this long meanwhile.
constexpr qint64 LineSliceMs = 50;

// While it sleeps in the event loop, a wait still looks at the line this
// often: should a wake-up from the line ever go missing, it costs this long
// instead of the rest of the transfer.
constexpr int SleepCheckMs = 1000;

} // namespace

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
    QTimer sleepCheck; // started with the first sleep: most waits never sleep

    for (bool firstPass = true;; firstPass = false) {
        QByteArray echo;
        if (firstPass) {
            const qint64 slice = deadline.isForever() ? LineSliceMs : qMin(LineSliceMs, deadline.remainingTime());
            if (m_context.comm.waitForInput(int(qMax<qint64>(0, slice))))
                echo = m_context.comm.takeCharacter();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        } else {
            // A target slow to answer (erasing flash, switched off): sleep in
            // the event loop until the line, the user or the deadline wakes
            // it, using no processor time meanwhile. An answer already waiting
            // (taken in by the last pass of the event loop, or still in the
            // driver) is taken without sleeping.
            if (!m_context.comm.inputWaiting()) {
                if (!sleepCheck.isActive())
                    sleepCheck.start(SleepCheckMs);
                m_context.comm.armInputWake();
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
            if (m_context.comm.inputWaiting())
                echo = m_context.comm.takeCharacter();
        }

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
        // The wake-up timer ends the wait too: a coarse timer may fire a
        // little before the deadline, and sleeping on after it would wait
        // for whatever event came next.
        if (deadline.hasExpired() || (!deadline.isForever() && !wakeUp.isActive()))
            return Result::TimedOut;
    }
}
