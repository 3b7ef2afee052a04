#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Measures how long the calling thread's event loop goes without serving
// events, two ways: a 1 ms timer's longest gap between two of its ticks
// (what a user's input or a repaint would have waited at worst, the
// thread's being descheduled included), and the longest stretch from the
// event dispatcher's wake-up to its next sleep (time spent in the program's
// own handlers).
class StallProbe final : public QObject
{
public:
    StallProbe();

    void start();
    void stop();

    double longestTickGapMs() const { return m_longestGap / 1e6; }
    double longestBusyMs() const { return m_longestBusy / 1e6; }
    qint64 ticks() const { return m_ticks; }

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_running = false;
    qint64 m_lastTick = 0;
    qint64 m_longestGap = 0;
    qint64 m_awakeAt = -1;
    qint64 m_longestBusy = 0;
    qint64 m_ticks = 0;
};
