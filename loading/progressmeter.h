#pragma once

#include <QtGlobal>

class QProgressBar;

// Moves the window's progress bar through the bytes of a transfer. The bar
// shows a few hundred distinct states at most, so it is only told of the
// steps it can show and of the last byte: setting it for every byte would
// have it format its text and measure its fill thousands of times a second.
class ProgressMeter
{
public:
    // Makes the bar run from 1 to `total` (at least 1).
    ProgressMeter(QProgressBar *bar, qsizetype total);

    // Byte `done` (1-based) has gone out.
    void show(qsizetype done);

    // Finer than any bar draws: one step in a thousand.
    static constexpr qsizetype Steps = 1000;

private:
    QProgressBar *m_bar;
    qsizetype m_total;
    qsizetype m_stride;
    qsizetype m_next = 1;
};
