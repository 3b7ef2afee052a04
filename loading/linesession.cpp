#include "loading/linesession.h"

#include "loading/job.h"
#include "loading/stepcontext.h"
#include "serial/serialline.h"

namespace {

StepFailure failed(StepFailure::Kind kind, const QString &description)
{
    StepFailure failure;
    failure.kind = kind;
    failure.description = description;
    return failure;
}

} // namespace

LineSession::LineSession(StepContext &context, const Job &job, const LineSettings &line)
    : m_context(context)
    , m_job(job)
{
    const CommResult opened = context.line().open(job.portLabel, job.device, line, job.flow);
    if (!opened) {
        m_failure = failed(StepFailure::Kind::PortUnavailable, opened.description());
        return;
    }
    m_open = true;
    context.reportLine(true, line.speed);
}

LineSession::~LineSession()
{
    abandon();
}

StepFailure LineSession::lostLine() const
{
    const QString why = m_context.line().failure();
    return failed(StepFailure::Kind::LineLost,
                   why.isEmpty() ? QStringLiteral("The serial port closed during the transfer.") : why);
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
        m_failure = failed(StepFailure::Kind::LineLost, closed.description());
    return closed.ok();
}

void LineSession::abandon()
{
    if (!m_open)
        return;
    m_open = false;
    m_context.line().abandon();
    m_context.reportLine(false, m_job.line.speed);
}
