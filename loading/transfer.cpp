#include "loading/transfer.h"

#include "loading/echowait.h"
#include "loading/fileimage.h"
#include "loading/linesession.h"
#include "loading/stepcontext.h"
#include "serial/serialline.h"

#include <QElapsedTimer>

namespace {

constexpr char CarriageReturn = 13;

// After a Cancel that ended an unanswered wait, the last byte still goes
// out; its answer (and the one still owed) gets this long before the
// target is taken to be silent.
constexpr int SilentTargetGraceMs = 1000;

} // namespace

Transfer::Transfer(StepContext &context, const Job &job, Step step)
    : m_context(context)
    , m_job(job)
    , m_step(step)
{
    m_report.step = step;
}

QString Transfer::runningMessage(Step step)
{
    return step == Step::Send ? QStringLiteral("Send underway") : QStringLiteral("Verify underway");
}

QString Transfer::endMessage(Step step, Outcome outcome)
{
    const bool send = step == Step::Send;
    switch (outcome) {
    case Outcome::Complete: return send ? QStringLiteral("Send Complete") : QStringLiteral("Verify Passed");
    case Outcome::Cancelled: return send ? QStringLiteral("Send Cancelled") : QStringLiteral("Verify Cancelled");
    case Outcome::Failed: return send ? QStringLiteral("Send Failed") : QStringLiteral("Verify Failed");
    case Outcome::NoFile: return QStringLiteral("You MUST select a file first");
    }
    return {};
}

StepReport Transfer::run()
{
    QElapsedTimer clock;
    clock.start();
    m_report.outcome = [this] {
        if (m_job.filePath.isEmpty())
            return Outcome::NoFile;
        QString error;
        const QByteArray image = FileImage::read(m_job.filePath, &error);
        if (image.isEmpty()) {
            m_context.warn(error);
            return Outcome::Failed;
        }
        m_report.total = image.size();
        LineSession session(m_context, m_job, m_job.line);
        if (!session.isOpen())
            return Outcome::Failed;
        const Outcome sent = sendFile(session, image);
        // Output that could not leave the host never reached the target.
        const bool drained = session.close();
        return drained || sent != Outcome::Complete ? sent : Outcome::Failed;
    }();
    m_report.message = endMessage(m_step, m_report.outcome);
    m_report.elapsedMs = clock.elapsed();
    return m_report;
}

Outcome Transfer::sendFile(LineSession &session, const QByteArray &image)
{
    SerialLine &line = m_context.line();
    EchoWait echo(m_context);
    const char letter = m_step == Step::Send ? 'L' : 'V';

    // A press while the command's answers are awaited ends the transfer
    // before the file.
    const int presses = m_context.cancelBaseline();
    for (const char command : {CarriageReturn, letter}) {
        if (!line.write(command)) {
            session.reportLostLine();
            return Outcome::Failed;
        }
        switch (echo.wait(presses)) {
        case EchoWait::Result::Echo:
            break;
        case EchoWait::Result::LineLost:
            session.reportLostLine();
            return Outcome::Failed;
        default:
            return Outcome::Cancelled;
        }
    }

    // Verify always reads the echoes: RAM-only speeds up sending only.
    if (m_step == Step::Send && m_job.ramOnly)
        return streamFile(session, image, presses);

    const qsizetype n = image.size();
    Outcome outcome = Outcome::Complete;
    int owedAnswers = 0; // answers of waits that a Cancel or deadline ended
    for (qsizetype i = 0; i < n; ++i) {
        const bool lastPass = m_context.cancelPresses() != presses;
        if (lastPass) {
            // The file's last byte still goes out after a Cancel.
            outcome = Outcome::Cancelled;
            i = n - 1;
        }
        m_context.progress(i + 1, n);
        const char byte = image.at(i);
        if (!line.write(byte)) {
            session.reportLostLine();
            return Outcome::Failed;
        }
        ++m_report.bytes;

        // After a Cancel nothing waits for ever: a Cancel pressed just as an
        // answer came in ends that wait with its answer, and a board that
        // falls silent then must not hold the last byte's wait open.
        // Those bounded waits end early only on a further press.
        const bool bounded = owedAnswers > 0 || lastPass;
        const int timeoutMs = bounded ? SilentTargetGraceMs : -1;
        const int baseline = bounded ? m_context.cancelPresses() : presses;
        EchoWait::Result answered = EchoWait::Result::Echo;
        for (int taken = 0; taken <= owedAnswers && answered == EchoWait::Result::Echo; ++taken)
            answered = echo.wait(baseline, timeoutMs);
        switch (answered) {
        case EchoWait::Result::Echo:
            owedAnswers = 0;
            if (m_step == Step::Verify && echo.answer() != byte) {
                outcome = Outcome::Failed;
                if (m_report.firstMismatch < 0)
                    m_report.firstMismatch = i;
            }
            break;
        case EchoWait::Result::LineLost:
            session.reportLostLine();
            return Outcome::Failed;
        case EchoWait::Result::Ending:
            return Outcome::Cancelled;
        case EchoWait::Result::Cancelled:
        case EchoWait::Result::TimedOut:
            // Nothing came back for this byte: the next pass sees the Cancel
            // and sends the last byte; its answer comes after this one.
            ++owedAnswers;
            if (lastPass)
                return Outcome::Cancelled;
            break;
        }
    }
    return outcome;
}

Outcome Transfer::streamFile(LineSession &session, const QByteArray &image, int presses)
{
    // RAM-only: the bytes go out as fast as the driver takes them; the
    // target's answers are left unread.
    SerialLine &line = m_context.line();
    line.setPacing(SerialLine::Pacing::Stream);
    const qsizetype n = image.size();
    Outcome outcome = Outcome::Complete;
    for (qsizetype sent = 0; sent < n;) {
        if (m_context.ending())
            return Outcome::Cancelled;
        qsizetype from = sent;
        qsizetype count = n - sent;
        if (m_context.cancelPresses() != presses && outcome != Outcome::Cancelled) {
            outcome = Outcome::Cancelled;
            from = n - 1;
            count = 1;
        }
        const qsizetype taken = line.writeSome(image.constData() + from, count);
        if (taken < 0) {
            session.reportLostLine();
            return Outcome::Failed;
        }
        sent = from + taken;
        m_report.bytes += taken;
        if (taken > 0)
            m_context.progress(sent, n);
        if (sent < n)
            line.waitReady(SerialLine::Ready::Write, SerialLine::ReadSliceMs);
    }
    return outcome;
}
