#include "stallprobe.h"

#include <QAbstractEventDispatcher>

StallProbe::StallProbe()
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1);
    connect(&m_timer, &QTimer::timeout, this, &StallProbe::tick);
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] {
        if (m_running && m_awakeAt < 0)
            m_awakeAt = m_clock.nsecsElapsed();
    });
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
        if (m_running && m_awakeAt >= 0)
            m_longestBusy = std::max(m_longestBusy, m_clock.nsecsElapsed() - m_awakeAt);
        m_awakeAt = -1;
    });
}

void StallProbe::start()
{
    m_clock.start();
    m_lastTick = 0;
    m_longestGap = 0;
    m_longestBusy = 0;
    m_awakeAt = -1;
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
    m_longestGap = std::max(m_longestGap, now - m_lastTick);
    m_lastTick = now;
    ++m_ticks;
}
