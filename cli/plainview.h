#pragma once

#include "cli/loadview.h"

// Output into a pipe or a file: no redrawing, one line per finished step
// ("Com1: Send Complete"), then one summary line per port.
class PlainView final : public LoadView
{
public:
    void stepFinished(const PortRun &run, const StepReport &report) override;
    void finished(const QList<PortRun *> &runs, ExitStatus status) override;
};
