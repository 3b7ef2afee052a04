#pragma once

#include "loading/stepfailure.h"
#include "serial/linesettings.h"

struct Job;
class StepContext;

// The job's port, open for one step. Opening reports the port online (or
// keeps why it cannot open); close() drains, closes and reports it offline
// at the user's speed. A session the program's end cut short throws the
// unsent output away instead.
class LineSession
{
public:
    LineSession(StepContext &context, const Job &job, const LineSettings &line);
    ~LineSession();
    LineSession(const LineSession &) = delete;
    LineSession &operator=(const LineSession &) = delete;

    bool isOpen() const { return m_open; }

    // Why the port did not open, or why its output could not all leave.
    const StepFailure &failure() const { return m_failure; }

    // The failure of a line that stopped working.
    StepFailure lostLine() const;

    // Drains and closes; false (failure() says why) when the output could
    // not all be sent.
    bool close();
    // Closes at once, throwing unsent output away.
    void abandon();

private:
    StepContext &m_context;
    const Job &m_job;
    StepFailure m_failure;
    bool m_open = false;
};
