#include "cli/terminalview.h"

#include "cli/portrun.h"

#include <algorithm>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

const QString ClearLine = QStringLiteral("\x1b[2K");

int terminalWidth()
{
    winsize size {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

QString clock(qint64 seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

TerminalView::TerminalView(const QList<PortRun *> &runs)
    : m_runs(runs)
{
    for (const PortRun *run : runs)
        m_labelWidth = std::max(m_labelWidth, int(run->port().label.size()));
    m_timer.setInterval(RedrawIntervalMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (m_dirty)
            draw();
    });
    m_timer.start();
    draw();
}

QString TerminalView::progressLine(const PortRun &run, int labelWidth, int width)
{
    const PortRun::Progress p = run.progress();
    QString line = run.port().label.leftJustified(labelWidth) + QStringLiteral("  ");
    if (p.message.isEmpty()) {
        line += QStringLiteral("waiting");
    } else if (!p.stepRunning) {
        line += p.message;
        if (p.total > 0)
            line += QStringLiteral("  %1/%2 bytes").arg(p.done).arg(p.total);
        line += QStringLiteral("  %1 s").arg(double(p.stepElapsedMs) / 1000.0, 0, 'f', 1);
    } else {
        const int percent = p.total > 0 ? int(p.done * 100 / p.total) : 0;
        line += QStringLiteral("%1 %2%  %3/%4 bytes")
                    .arg(p.step.leftJustified(10))
                    .arg(percent, 3)
                    .arg(p.done)
                    .arg(p.total);
        if (p.stepElapsedMs >= 200 && p.done > 0) {
            const double perSecond = double(p.done) * 1000.0 / double(p.stepElapsedMs);
            const qint64 left = qint64(double(p.total - p.done) / perSecond + 0.5);
            line += QStringLiteral("  %1 B/s  %2 left").arg(qint64(perSecond + 0.5)).arg(clock(left));
        }
    }
    // A line wider than the terminal wraps, and the cursor movements would
    // no longer meet the lines drawn.
    return line.left(std::max(1, width - 1));
}

void TerminalView::erase()
{
    if (m_drawn > 0)
        write(stdout, QStringLiteral("\x1b[%1A\r\x1b[J").arg(m_drawn));
    m_drawn = 0;
}

void TerminalView::boardOutput(const PortRun &run, const QByteArray &bytes)
{
    if (!m_raw) {
        m_timer.stop();
        erase();
        m_raw = true;
    }
    LoadView::boardOutput(run, bytes);
}

void TerminalView::draw()
{
    if (m_raw)
        return;
    const int width = terminalWidth();
    QString text;
    if (m_drawn > 0)
        text += QStringLiteral("\x1b[%1A").arg(m_drawn);
    for (const PortRun *run : std::as_const(m_runs))
        text += QLatin1Char('\r') + ClearLine + progressLine(*run, m_labelWidth, width) + QLatin1Char('\n');
    write(stdout, text);
    m_drawn = int(m_runs.size());
    m_dirty = false;
}

void TerminalView::printAbove(std::FILE *stream, const QString &text)
{
    erase();
    write(stream, text);
    draw();
}

void TerminalView::stepFinished(const PortRun &run, const StepReport &report)
{
    printAbove(stdout, prefixed(run.port().label, report.message));
}

void TerminalView::warned(const PortRun &run, const QString &text)
{
    printAbove(stderr, prefixed(run.port().label, text));
}

void TerminalView::note(const QString &text)
{
    printAbove(stderr, QStringLiteral("varnel-load: ") + text + QLatin1Char('\n'));
}

void TerminalView::finished(const QList<PortRun *> &runs, ExitStatus)
{
    m_timer.stop();
    erase();
    if (m_raw)
        writeRaw("\n");
    write(stdout, summary(runs));
}
