#pragma once

#include "cli/exitstatus.h"
#include "loading/job.h"

#include <QList>
#include <QString>

#include <cstdio>

class OutputSink;
class PortRun;

// How a load shows itself while it runs and when it ends. Step messages and
// warnings are the engine's, the window's own texts, so logs read the same.
class LoadView
{
public:
    virtual ~LoadView() = default;

    virtual void stepStarted(const PortRun &) {}
    virtual void progressed(const PortRun &) {}
    virtual void stepFinished(const PortRun &run, const StepReport &report) = 0;
    // Warnings go to standard error, one line per line of text, each
    // starting with the port.
    virtual void warned(const PortRun &run, const QString &text);
    // The program's own words (Ctrl+C taken, ...), to standard error.
    virtual void note(const QString &text);
    virtual void finished(const QList<PortRun *> &runs, ExitStatus status) = 0;
    // --terminal: what a board sent, raw on standard output.
    virtual void boardOutput(const PortRun &run, const QByteArray &bytes);

    // Where the text goes: standard output and error through one writer,
    // which a reader that stops reading cannot hold up.
    void setSink(OutputSink *sink) { m_sink = sink; }

protected:
    void write(std::FILE *stream, const QString &text);
    void writeRaw(const QByteArray &bytes);
    // "Com1: " before every line of the text.
    static QString prefixed(const QString &label, const QString &text);
    // One line per port: what its load came to.
    static QString summary(const QList<PortRun *> &runs);

private:
    OutputSink *m_sink = nullptr;
};
