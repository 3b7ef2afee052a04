#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Measures how long the calling thread's event loop goes without serving
// events: the longest gap between two ticks of a 1 ms timer, i.e. what a
// user's input or a repaint would have waited at worst, the thread's being
// descheduled by a busy machine included (hence the idle baseline).
class StallProbe final : public QObject
{
public:
    StallProbe();

    void start();
    void stop();

    double longestTickGapMs() const { return m_longestGap / 1e6; }
    // When the longest gap ended, in seconds from start().
    double longestGapEndS() const { return m_longestGapEnd / 1e9; }
    qint64 ticks() const { return m_ticks; }

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_running = false;
    qint64 m_lastTick = 0;
    qint64 m_longestGap = 0;
    qint64 m_longestGapEnd = 0;
    qint64 m_ticks = 0;
};
