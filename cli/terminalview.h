#pragma once

#include "cli/loadview.h"

#include <QList>
#include <QTimer>

// Output on a terminal: one progress line per port (step, percentage,
// bytes, bytes per second, time left), redrawn in place with ANSI cursor
// movement. Finished steps, warnings and notes are printed above the
// progress lines, which are then drawn again below them.
class TerminalView final : public LoadView
{
public:
    explicit TerminalView(const QList<PortRun *> &runs);

    void stepStarted(const PortRun &) override { m_dirty = true; }
    void progressed(const PortRun &) override { m_dirty = true; }
    void stepFinished(const PortRun &run, const StepReport &report) override;
    void warned(const PortRun &run, const QString &text) override;
    void note(const QString &text) override;
    void finished(const QList<PortRun *> &runs, ExitStatus status) override;
    // The board's own output takes the screen: the progress lines go.
    void boardOutput(const PortRun &run, const QByteArray &bytes) override;

    // How often the lines are redrawn at most: often enough to look live,
    // seldom enough to cost nothing and not flicker.
    static constexpr int RedrawIntervalMs = 100;

    // The progress line of one port, at most `width` characters wide.
    static QString progressLine(const PortRun &run, int labelWidth, int width);

private:
    void printAbove(std::FILE *stream, const QString &text);
    void erase();
    void draw();

    QList<PortRun *> m_runs;
    QTimer m_timer;
    int m_drawn = 0; // progress lines on the screen now
    int m_labelWidth = 0;
    bool m_dirty = true;
    bool m_raw = false; // the board's output is on the screen: nothing is redrawn
};
