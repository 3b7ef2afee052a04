#include "loading/progressmeter.h"

#include <QProgressBar>

#include <algorithm>
#include <climits>

ProgressMeter::ProgressMeter(QProgressBar *bar, qsizetype total)
    : m_bar(bar)
    , m_total(std::clamp<qsizetype>(total, 1, INT_MAX))
    , m_stride(qMax<qsizetype>(1, m_total / Steps))
{
    m_bar->setMinimum(1);
    m_bar->setMaximum(int(m_total));
}

void ProgressMeter::show(qsizetype done)
{
    if (done < m_next && done < m_total)
        return;
    m_bar->setValue(int(qMin(done, m_total)));
    m_next = done + m_stride;
}
