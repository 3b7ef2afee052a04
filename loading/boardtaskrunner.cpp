#include "loading/boardtaskrunner.h"

#include "loading/srecord.h"
#include "serial/serialline.h"

#include <QElapsedTimer>

#include <thread>

namespace {

constexpr char CarriageReturn = 13;

QByteArray hex4(quint16 value)
{
    return QByteArray::number(value, 16).rightJustified(4, '0').toUpper();
}

} // namespace

BoardTaskRunner::BoardTaskRunner(const std::atomic<bool> &cancelled, const std::atomic<bool> &ending)
    : m_cancelled(cancelled)
    , m_ending(ending)
{
}

BoardTaskRunner::~BoardTaskRunner() = default;

void BoardTaskRunner::run(const BoardTask &task)
{
    QElapsedTimer clock;
    clock.start();
    m_task = task;
    m_report = BoardTaskReport {};
    m_report.kind = task.kind;
    m_stepName = BoardTask::name(task.kind);
    std::unique_ptr<SerialLine> owned = m_kept ? std::move(m_kept) : std::make_unique<SerialLine>();
    SerialLine &line = *owned;
    m_line = &line;
    LineSettings settings = task.line;
    if (task.kind == BoardTask::Kind::Terminal && task.terminalSpeed > 0)
        settings.speed = task.terminalSpeed;
    // A port left open by the task before keeps what arrived meanwhile.
    const CommResult opened = line.isOpen() ? line.setLineSettings(settings, [this] { return m_ending.load(); })
                                            : line.open(task.portLabel, task.device, settings, task.flow);
    if (!opened) {
        m_report.outcome = fail(StepFailure::Kind::PortUnavailable, opened.description());
    } else {
        switch (task.kind) {
        case BoardTask::Kind::Reset: m_report.outcome = reset(); break;
        case BoardTask::Kind::Read: m_report.outcome = read(); break;
        case BoardTask::Kind::Run: m_report.outcome = runProgram(); break;
        case BoardTask::Kind::Terminal: m_report.outcome = terminal(); break;
        }
        if (m_ending)
            line.abandon();
        else if (task.leaveOpen && m_report.outcome == Outcome::Complete)
            m_kept = std::move(owned);
        else if (const CommResult closed = line.close([this] { return m_ending.load(); });
                 !closed && m_report.outcome == Outcome::Complete)
            m_report.outcome = fail(StepFailure::Kind::LineLost, closed.description());
    }
    m_line = nullptr;
    const QString name = m_stepName;
    switch (m_report.outcome) {
    case Outcome::Complete: m_report.message = name + QStringLiteral(" Complete"); break;
    case Outcome::Cancelled: m_report.message = name + QStringLiteral(" Cancelled"); break;
    default: m_report.message = name + QStringLiteral(" Failed"); break;
    }
    m_report.elapsedMs = clock.elapsed();
    emit finished(m_report);
}

Outcome BoardTaskRunner::fail(StepFailure::Kind kind, const QString &text)
{
    m_report.failure.kind = kind;
    m_report.failure.description = text;
    emit warning(text);
    return Outcome::Failed;
}

BoardTaskRunner::Got BoardTaskRunner::get(char *c, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    for (;;) {
        switch (m_line->read(c)) {
        case SerialLine::Read::Byte: return Got::Byte;
        case SerialLine::Read::Failed: return Got::Lost;
        case SerialLine::Read::Nothing: break;
        }
        if (m_ending)
            return Got::Ending;
        if (deadline.hasExpired())
            return Got::Silent;
    }
}

bool BoardTaskRunner::exchange(char c, bool anyAnswer)
{
    if (const CommResult written = m_line->write(c); !written) {
        fail(StepFailure::Kind::LineLost, written.description());
        return false;
    }
    char answer = 0;
    switch (get(&answer, m_task.answerTimeout)) {
    case Got::Byte:
        break;
    case Got::Silent:
        fail(StepFailure::Kind::Timeout, QStringLiteral("%1: the board did not answer %2 within %3 s: it is silent. "
                                                        "Check that the board runs the loader (Initialise first).")
                                             .arg(m_stepName, StepFailure::character(quint8(c)))
                                             .arg(double(m_task.answerTimeout.count()) / 1000.0));
        return false;
    case Got::Lost:
        fail(StepFailure::Kind::LineLost, m_line->failure());
        return false;
    case Got::Ending:
        m_report.failure.kind = StepFailure::Kind::None;
        return false;
    }
    if (anyAnswer || answer == c)
        return true;
    m_report.failure.sent = quint8(c);
    m_report.failure.answer = quint8(answer);
    fail(StepFailure::Kind::Difference,
         QStringLiteral("%1: the board answered %2 with %3.%4")
             .arg(m_stepName, StepFailure::character(quint8(c)), StepFailure::character(quint8(answer)),
                  answer == '?' ? QStringLiteral(" The loader refused the command: the HC11E9 image has no read (R) "
                                                 "or go (G) command; use the HC11F1 image, or check the address.")
                                : QStringLiteral(" Noise, or a line at another speed than the loader's?")));
    return false;
}

bool BoardTaskRunner::command(char letter, const QByteArray &digits)
{
    // The CR may be answered by anything: the loader may still be answering
    // what came before.
    if (!exchange(CarriageReturn, true) || !exchange(letter))
        return false;
    for (const char digit : digits)
        if (!exchange(digit))
            return false;
    return true;
}

Outcome BoardTaskRunner::reset()
{
    const auto which = m_task.resetLine == BoardTask::ModemLine::Dtr ? SerialLine::ModemLine::Dtr
                                                                      : SerialLine::ModemLine::Rts;
    if (const CommResult set = m_line->setModemLine(which, true); !set)
        return fail(StepFailure::Kind::PortUnavailable, set.description());
    std::this_thread::sleep_for(m_task.resetPulse);
    if (const CommResult cleared = m_line->setModemLine(which, false); !cleared)
        return fail(StepFailure::Kind::PortUnavailable, cleared.description());
    return Outcome::Complete;
}

Outcome BoardTaskRunner::read()
{
    const qint64 total = qint64(m_task.to) - m_task.from + 1;
    m_report.total = total;
    if (!command('R', hex4(m_task.from) + hex4(m_task.to)))
        return m_ending ? Outcome::Cancelled : Outcome::Failed;
    // The records come unasked, one line each: S1 records in address order,
    // then S9. Each line may take up to the answer timeout.
    quint32 next = m_task.from;
    int lineNumber = 0;
    for (;;) {
        if (m_cancelled) {
            m_line->write(CarriageReturn); // stops the read after the record under way
            return Outcome::Cancelled;
        }
        QByteArray text;
        char c = 0;
        for (;;) {
            switch (get(&c, m_task.answerTimeout)) {
            case Got::Byte:
                break;
            case Got::Silent:
                return fail(StepFailure::Kind::Timeout,
                            QStringLiteral("Read: the board fell silent after %1 of %2 bytes (record %3): no "
                                           "character within %4 s.")
                                .arg(next - m_task.from)
                                .arg(total)
                                .arg(lineNumber + 1)
                                .arg(double(m_task.answerTimeout.count()) / 1000.0));
            case Got::Lost:
                return fail(StepFailure::Kind::LineLost, m_line->failure());
            case Got::Ending:
                return Outcome::Cancelled;
            }
            if (c == '\n' || c == '\r') {
                if (!text.isEmpty())
                    break;
                continue;
            }
            text += c;
            if (text.size() > 600)
                break;
        }
        ++lineNumber;
        QString why;
        int column = 0;
        const std::optional<SRecord::Record> record = SRecord::parse(text, &why, &column);
        const auto bad = [&](const QString &what) {
            m_report.failure.line = lineNumber;
            m_report.failure.column = column;
            return fail(StepFailure::Kind::Difference,
                        QStringLiteral("Read: record %1 from the board is wrong: %2 (\"%3\"). Noise on the line?")
                            .arg(lineNumber)
                            .arg(what, QString::fromLatin1(text.left(60))));
        };
        if (!record)
            return bad(why);
        if (record->type == 9) {
            if (next != quint32(m_task.to) + 1)
                return bad(QStringLiteral("the end record came after %1 of %2 bytes").arg(next - m_task.from).arg(total));
            return Outcome::Complete;
        }
        if (record->type != 1)
            return bad(QStringLiteral("an S%1 record where S1 records were expected").arg(record->type));
        if (record->address != next)
            return bad(QStringLiteral("its address is $%1, $%2 was next")
                           .arg(QString::number(record->address, 16).toUpper(), QString::number(next, 16).toUpper()));
        if (next + record->data.size() > quint32(m_task.to) + 1)
            return bad(QStringLiteral("it runs beyond the last address"));
        m_report.data += record->data;
        next += quint32(record->data.size());
        m_report.bytes = m_report.data.size();
        emit progressed(m_report.bytes, total);
    }
}

Outcome BoardTaskRunner::runProgram()
{
    if (!command('G', hex4(m_task.address)))
        return m_ending ? Outcome::Cancelled : Outcome::Failed;
    return Outcome::Complete;
}

Outcome BoardTaskRunner::terminal()
{
    // Everything the board sends, passed on in the pieces it comes in,
    // until Ctrl+C (the normal end) or silence for the answer timeout.
    m_line->setPacing(SerialLine::Pacing::Stream);
    QElapsedTimer quiet;
    quiet.start();
    QByteArray pending;
    for (;;) {
        if (m_ending)
            return Outcome::Cancelled;
        if (m_cancelled)
            return Outcome::Complete;
        char c = 0;
        switch (m_line->read(&c)) {
        case SerialLine::Read::Byte:
            pending += c;
            quiet.start();
            continue;
        case SerialLine::Read::Failed:
            return fail(StepFailure::Kind::LineLost, m_line->failure());
        case SerialLine::Read::Nothing:
            break;
        }
        if (!pending.isEmpty()) {
            m_report.bytes += pending.size();
            emit output(pending);
            pending.clear();
        }
        if (quiet.hasExpired(m_task.answerTimeout.count()))
            return Outcome::Complete;
        m_line->waitReady(SerialLine::Ready::Read, SerialLine::ReadSliceMs);
    }
}
