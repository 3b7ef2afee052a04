#include "stallprobe.h"

#include <algorithm>

StallProbe::StallProbe()
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1);
    connect(&m_timer, &QTimer::timeout, this, &StallProbe::tick);
}

void StallProbe::start()
{
    m_clock.start();
    m_lastTick = 0;
    m_longestGap = 0;
    m_longestGapEnd = 0;
    m_ticks = 0;
    m_running = true;
    m_timer.start();
}

void StallProbe::stop()
{
    tick();
    m_running = false;
    m_timer.stop();
}

void StallProbe::tick()
{
    if (!m_running)
        return;
    const qint64 now = m_clock.nsecsElapsed();
    if (now - m_lastTick > m_longestGap) {
        m_longestGap = now - m_lastTick;
        m_longestGapEnd = now;
    }
    m_lastTick = now;
    ++m_ticks;
}
