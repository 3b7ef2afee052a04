#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

// Found paths on their way from the walking thread to the window. The walk
// adds what one directory yields at a time; the window takes everything
// waiting at once, at its own pace, so neither side waits for the other.
class FoundBatches
{
public:
    void add(QStringList &&paths)
    {
        if (paths.isEmpty())
            return;
        const QMutexLocker lock(&m_mutex);
        if (m_waiting.isEmpty())
            m_waiting = std::move(paths);
        else
            m_waiting += paths;
    }

    QStringList take()
    {
        const QMutexLocker lock(&m_mutex);
        return std::exchange(m_waiting, {});
    }

private:
    QMutex m_mutex;
    QStringList m_waiting;
};
