#pragma once

#include <QObject>

class QWidget;

// Reports on standard output when `window` is first painted ("painted"),
// then, when asked, its peak resident memory ("peak-kb N"). Shared by the
// two probes so that both are timed in exactly the same way.
class FirstPaint : public QObject
{
    Q_OBJECT

public:
    explicit FirstPaint(QWidget *window);

    // The process's peak resident set so far, in KiB (VmHWM).
    static long peakKiB();

signals:
    void painted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    bool m_seen = false;
};
