#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

// Turns SIGINT (Ctrl+C) and SIGTERM into a signal of the event loop: the
// handler only writes the signal's number into a pipe, which a socket
// notifier reads in the main thread. One watch at a time.
class InterruptWatch final : public QObject
{
    Q_OBJECT

public:
    explicit InterruptWatch(QObject *parent = nullptr);
    ~InterruptWatch() override;

    // While one lives, this thread and the threads it starts do not take the
    // two signals: the line threads never see a system call interrupted,
    // and the signals reach the main thread alone.
    class Blocked
    {
    public:
        Blocked();
        ~Blocked();
        Blocked(const Blocked &) = delete;
        Blocked &operator=(const Blocked &) = delete;
    };

signals:
    void interrupted();  // SIGINT
    void terminated();   // SIGTERM

private:
    void readPipe();

    std::unique_ptr<QSocketNotifier> m_notifier;
};
