#include "loading/transfer.h"

#include "loading/echowait.h"
#include "loading/fileimage.h"
#include "loading/linesession.h"
#include "loading/stepcontext.h"
#include "serial/serialline.h"

#include <QElapsedTimer>
#include <QFileInfo>

namespace {

constexpr char CarriageReturn = 13;
// What our loader answers for the record it refuses.
constexpr char Refusal = '?';

// After a Cancel that ended an unanswered wait, the last byte still goes
// out; its answer (and the one still owed) gets this long before the
// target is taken to be silent.
constexpr int SilentTargetGraceMs = 1000;

QString seconds(int ms)
{
    return QStringLiteral("%1 s").arg(double(ms) / 1000.0);
}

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
    m_report.outcome = transfer();
    m_report.message = endMessage(m_step, m_report.outcome);
    m_report.elapsedMs = clock.elapsed();
    return m_report;
}

Outcome Transfer::transfer()
{
    if (m_job.filePath.isEmpty()) {
        m_report.failure.kind = StepFailure::Kind::NoFile;
        return Outcome::NoFile;
    }
    QString error;
    m_image = FileImage::read(m_job.filePath, &error);
    if (m_image.isEmpty()) {
        StepFailure unreadable;
        unreadable.kind = StepFailure::Kind::Unreadable;
        unreadable.file = m_job.filePath;
        unreadable.description = error;
        return fail(unreadable);
    }
    m_report.total = m_image.size();
    LineSession session(m_context, m_job, m_job.line);
    if (!session.isOpen())
        return fail(session.failure());
    const Outcome sent = sendFile(session);
    if (m_context.ending())
        return sent; // what was not sent yet is thrown away with the session
    // Output that could not leave the host never reached the target.
    if (!session.close() && sent != Outcome::Cancelled)
        return fail(session.failure());
    return sent;
}

Outcome Transfer::fail(const StepFailure &failure)
{
    if (!m_report.failure)
        m_report.failure = failure;
    return Outcome::Failed;
}

int Transfer::echoLimitMs() const
{
    return m_job.echoTimeout.count() > 0 ? int(m_job.echoTimeout.count()) : -1;
}

QString Transfer::stepName() const
{
    return m_step == Step::Send ? QStringLiteral("Send") : QStringLiteral("Verify");
}

Outcome Transfer::timedOut(qint64 offset, char sent)
{
    StepFailure silence = StepFailure::at(StepFailure::Kind::Timeout, m_job.filePath, m_image, offset);
    const QString checks = QStringLiteral(
        "Check that the board runs the loader (Initialise first), and that the line's settings are the loader's.");
    const QString limit = seconds(echoLimitMs());
    if (offset < 0) {
        silence.sent = quint8(sent);
        silence.description = QStringLiteral("%1: the board did not answer the %2 within %3: it is silent. %4")
                                  .arg(stepName(),
                                       sent == CarriageReturn ? QStringLiteral("carriage return")
                                                              : QStringLiteral("command letter \"%1\"").arg(sent),
                                       limit, checks);
    } else {
        silence.description =
            QStringLiteral("%1: the board fell silent at line %2, column %3 of %4 (byte %5 of %6, %7 sent): no "
                           "answer within %8. %9")
                .arg(stepName())
                .arg(silence.line)
                .arg(silence.column)
                .arg(QFileInfo(m_job.filePath).fileName())
                .arg(offset + 1)
                .arg(m_image.size())
                .arg(StepFailure::character(silence.sent), limit, checks);
    }
    return fail(silence);
}

void Transfer::noteDifference(qint64 offset, char answer)
{
    if (m_firstDifference)
        return;
    const bool refused = answer == Refusal;
    m_firstDifference = StepFailure::at(refused ? StepFailure::Kind::Refused : StepFailure::Kind::Difference,
                                        m_job.filePath, m_image, offset);
    m_firstDifference.answer = quint8(answer);
    QString meaning;
    if (refused)
        meaning = QStringLiteral("The loader refused that record and stored none of it: a wrong checksum, an "
                                 "address over the loader or the registers, a record too long, or a line that "
                                 "is not an S-record.");
    else if (m_step == Step::Verify)
        meaning = QStringLiteral("The board's memory differs from the file there, or noise or a line at the "
                                 "wrong speed changed the answer.");
    else
        meaning = QStringLiteral("An answer other than '?' points to noise on the line or a line at the wrong "
                                 "speed.");
    m_firstDifference.description =
        QStringLiteral("%1 Failed: line %2, column %3 of %4 (byte %5 of %6): %7 was sent, the board answered "
                       "%8. %9")
            .arg(m_step == Step::Send ? QStringLiteral("Send") : QStringLiteral("Verify"))
            .arg(m_firstDifference.line)
            .arg(m_firstDifference.column)
            .arg(QFileInfo(m_job.filePath).fileName())
            .arg(offset + 1)
            .arg(m_image.size())
            .arg(StepFailure::character(m_firstDifference.sent), StepFailure::character(m_firstDifference.answer),
                 meaning);
}

Outcome Transfer::sendFile(LineSession &session)
{
    SerialLine &line = m_context.line();
    EchoWait echo(m_context);
    const char letter = m_step == Step::Send ? 'L' : 'V';

    // A press while the command's answers are awaited ends the transfer
    // before the file.
    const int presses = m_context.cancelBaseline();
    for (const char command : {CarriageReturn, letter}) {
        if (!line.write(command))
            return fail(session.lostLine());
        switch (echo.wait(presses, echoLimitMs())) {
        case EchoWait::Result::Echo:
            break;
        case EchoWait::Result::LineLost:
            return fail(session.lostLine());
        case EchoWait::Result::TimedOut:
            return timedOut(-1, command);
        case EchoWait::Result::Cancelled:
        case EchoWait::Result::Ending:
            return Outcome::Cancelled;
        }
    }

    // RAM-only sends await no echo, so they have nothing to compare; Verify
    // always reads the echoes.
    if (m_step == Step::Send && m_job.ramOnly)
        return streamFile(session, presses);

    const qsizetype n = m_image.size();
    Outcome outcome = Outcome::Complete;
    int owedAnswers = 0; // answers of waits that a Cancel ended
    for (qsizetype i = 0; i < n; ++i) {
        // The program is ending: not one byte more.
        if (m_context.ending())
            return Outcome::Cancelled;
        const bool lastPass = m_context.cancelPresses() != presses;
        if (lastPass) {
            // The file's last byte still goes out after a Cancel.
            outcome = Outcome::Cancelled;
            i = n - 1;
        }
        m_context.progress(i + 1, n);
        const char byte = m_image.at(i);
        if (!line.write(byte))
            return fail(session.lostLine());
        ++m_report.bytes;

        // After a Cancel nothing waits for ever: a Cancel pressed just as an
        // answer came in ends that wait with its answer, and a board that
        // falls silent then must not hold the last byte's wait open.
        // Those bounded waits end early only on a further press.
        const bool bounded = owedAnswers > 0 || lastPass;
        int timeoutMs = echoLimitMs();
        if (bounded)
            timeoutMs = timeoutMs < 0 ? SilentTargetGraceMs : qMin(timeoutMs, SilentTargetGraceMs);
        const int baseline = bounded ? m_context.cancelPresses() : presses;
        EchoWait::Result answered = EchoWait::Result::Echo;
        for (int taken = 0; taken <= owedAnswers && answered == EchoWait::Result::Echo; ++taken)
            answered = echo.wait(baseline, timeoutMs);
        switch (answered) {
        case EchoWait::Result::Echo:
            owedAnswers = 0;
            if (echo.answer() != byte) {
                outcome = Outcome::Failed;
                noteDifference(i, echo.answer());
            }
            break;
        case EchoWait::Result::LineLost:
            return fail(session.lostLine());
        case EchoWait::Result::Ending:
            return Outcome::Cancelled;
        case EchoWait::Result::TimedOut:
            if (!bounded)
                return timedOut(i, byte);
            return Outcome::Cancelled;
        case EchoWait::Result::Cancelled:
            // Nothing came back for this byte: the next pass sees the Cancel
            // and sends the last byte; its answer comes after this one.
            ++owedAnswers;
            if (lastPass)
                return Outcome::Cancelled;
            break;
        }
    }
    if (outcome == Outcome::Failed)
        fail(m_firstDifference);
    return outcome;
}

Outcome Transfer::streamFile(LineSession &session, int presses)
{
    // RAM-only: the bytes go out as fast as the driver takes them; the
    // target's answers are left unread.
    SerialLine &line = m_context.line();
    line.setPacing(SerialLine::Pacing::Stream);
    const qsizetype n = m_image.size();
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
        const qsizetype taken = line.writeSome(m_image.constData() + from, count);
        if (taken < 0)
            return fail(session.lostLine());
        sent = from + taken;
        m_report.bytes += taken;
        if (taken > 0)
            m_context.progress(sent, n);
        if (sent < n)
            line.waitReady(SerialLine::Ready::Write, SerialLine::ReadSliceMs);
    }
    return outcome;
}
