#pragma once

class StepContext;

// Waits for the one character the target answers to a byte sent, on a line
// in Echo pacing: each read waits up to one slice, and between slices the
// wait looks at Cancel, the program's end and its deadline.
class EchoWait
{
public:
    enum class Result {
        Echo,      // a character came (answer())
        Cancelled, // the user pressed Cancel while it waited
        LineLost,  // the port failed or disappeared
        Ending,    // the program is ending
        TimedOut,  // the deadline passed without an answer
    };

    explicit EchoWait(StepContext &context) : m_context(context) {}

    // Waits without a limit (timeoutMs < 0) or up to timeoutMs. A Cancel
    // counts when the user's presses differ from `cancelBaseline`: the count
    // before the byte went out, so a press just before the wait began is
    // not lost.
    Result wait(int cancelBaseline, int timeoutMs = -1);
    char answer() const { return m_answer; }

private:
    StepContext &m_context;
    char m_answer = 0;
};
