#include "loading/linesession.h"

#include "loading/job.h"
#include "loading/stepcontext.h"
#include "serial/serialline.h"

LineSession::LineSession(StepContext &context, const Job &job, const LineSettings &line)
    : m_context(context)
    , m_job(job)
{
    const CommResult opened = context.line().open(job.portLabel, job.device, line, job.flow);
    if (!opened) {
        context.warn(opened.description());
        return;
    }
    m_open = true;
    context.reportLine(true, line.speed);
}

LineSession::~LineSession()
{
    if (!m_open)
        return;
    m_context.line().abandon();
    m_context.reportLine(false, m_job.line.speed);
}

void LineSession::reportLostLine()
{
    const QString why = m_context.line().failure();
    m_context.warn(why.isEmpty() ? QStringLiteral("The serial port closed during the transfer.") : why);
}

bool LineSession::close()
{
    if (!m_open)
        return true;
    if (m_context.ending())
        return false; // the destructor throws the output away
    m_open = false;
    const CommResult closed = m_context.line().close([this] { return m_context.ending(); });
    m_context.reportLine(false, m_job.line.speed);
    if (!closed && !m_context.ending())
        m_context.warn(closed.description());
    return closed.ok();
}
