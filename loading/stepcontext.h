#pragma once

#include <QString>

class SerialLine;

// What a step running on the line thread works with: the line, the user's
// Cancel presses and the program's end, and where it reports to.
class StepContext
{
public:
    virtual ~StepContext() = default;

    virtual SerialLine &line() = 0;

    // True once the program is ending: nothing more goes to the target.
    virtual bool ending() const = 0;
    // How many times the user has pressed Cancel so far; a step compares
    // with the count it saw when it began to wait.
    virtual int cancelPresses() const = 0;
    // The count when the job was started: a press since then is a Cancel.
    virtual int cancelBaseline() const = 0;

    virtual void warn(const QString &text) = 0;
    // Byte `done` of `total` has been handed to the line.
    virtual void progress(qint64 done, qint64 total) = 0;
    // The port opened or closed; `speed` is the speed it runs (or will run) at.
    virtual void reportLine(bool online, qint32 speed) = 0;
};
