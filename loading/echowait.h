#pragma once

#include <QByteArray>
#include <QDeadlineTimer>

struct LoaderContext;

// Waits for the one character the target answers to each character sent,
// letting pending window events run meanwhile (that is how Cancel, the close
// box and repaints are served). The wait first blocks on the line for a short
// slice, then sleeps in the event loop; it never spins.
class EchoWait
{
public:
    enum class Result {
        Echo,       // a character was taken into LastEcho
        Cancelled,  // the user pressed Cancel while it waited
        LineLost,   // the port failed or disappeared
        Ending,     // the user is ending the program
        TimedOut,   // the deadline passed without an answer
    };

    explicit EchoWait(LoaderContext &context);

    // Ends when a character is waiting (it is taken and stored in LastEcho),
    // or on Cancel, a lost line, the program ending, or the deadline.
    Result wait(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

private:
    LoaderContext &m_context;
};
