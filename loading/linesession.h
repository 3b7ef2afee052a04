#pragma once

#include "serial/linesettings.h"

struct Job;
class StepContext;

// The job's port, open for one step. Opening reports the port online (or
// warns why it cannot open); close() drains, closes and reports it offline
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

    // Warns about a line that stopped working.
    void reportLostLine();

    // Drains and closes; false (after a warning) when the output could not
    // all be sent.
    bool close();

private:
    StepContext &m_context;
    const Job &m_job;
    bool m_open = false;
};
