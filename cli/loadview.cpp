#include "cli/loadview.h"

#include "cli/outputsink.h"
#include "cli/portrun.h"

#include <unistd.h>

void LoadView::write(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    if (m_sink) {
        m_sink->write(::fileno(stream), bytes);
        return;
    }
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void LoadView::writeRaw(const QByteArray &bytes)
{
    if (m_sink) {
        m_sink->write(STDOUT_FILENO, bytes);
        return;
    }
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void LoadView::boardOutput(const PortRun &, const QByteArray &bytes)
{
    writeRaw(bytes);
}

QString LoadView::prefixed(const QString &label, const QString &text)
{
    QString lines;
    for (const QString &line : text.split(QLatin1Char('\n')))
        lines += label + QStringLiteral(": ") + line + QLatin1Char('\n');
    return lines;
}

void LoadView::warned(const PortRun &run, const QString &text)
{
    write(stderr, prefixed(run.port().label, text));
}

void LoadView::note(const QString &text)
{
    write(stderr, QStringLiteral("varnel-load: ") + text + QLatin1Char('\n'));
}

QString LoadView::summary(const QList<PortRun *> &runs)
{
    QString text;
    for (const PortRun *run : runs) {
        const QString seconds = QString::number(double(run->elapsedMs()) / 1000.0, 'f', 1);
        QString outcome;
        switch (run->status()) {
        case ExitStatus::Success:
            outcome = QStringLiteral("succeeded in %1 s").arg(seconds);
            break;
        case ExitStatus::VerifyFailed:
            outcome = QStringLiteral("%1, first difference at line %2, column %3 (offset %4) of the file")
                          .arg(run->reports().last().message)
                          .arg(run->reports().last().failure.line)
                          .arg(run->reports().last().failure.column)
                          .arg(run->reports().last().failure.offset);
            break;
        case ExitStatus::FileProblem:
            outcome = QStringLiteral("failed: the file or boot image could not be read");
            break;
        case ExitStatus::LineFailure:
            outcome = QStringLiteral("failed: the port, the line or the board");
            break;
        case ExitStatus::Cancelled:
            outcome = QStringLiteral("cancelled after %1 s").arg(seconds);
            break;
        case ExitStatus::Usage:
            outcome = QStringLiteral("not run");
            break;
        }
        const PortTarget &port = run->port();
        const QString name = port.label == port.device ? port.label
                                                        : QStringLiteral("%1 (%2)").arg(port.label, port.device);
        text += QStringLiteral("%1: %2\n").arg(name, outcome);
    }
    return text;
}
