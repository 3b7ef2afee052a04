#include "loading/echowait.h"

#include "loading/stepcontext.h"
#include "serial/serialline.h"

#include <QDeadlineTimer>

EchoWait::Result EchoWait::wait(int cancelBaseline, int timeoutMs)
{
    const QDeadlineTimer deadline = timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    for (;;) {
        switch (m_context.line().read(&m_answer)) {
        case SerialLine::Read::Byte:
            return Result::Echo;
        case SerialLine::Read::Failed:
            return Result::LineLost;
        case SerialLine::Read::Nothing:
            break;
        }
        if (m_context.ending())
            return Result::Ending;
        if (m_context.cancelPresses() != cancelBaseline)
            return Result::Cancelled;
        if (deadline.hasExpired())
            return Result::TimedOut;
    }
}
