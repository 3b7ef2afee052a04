#include "cli/plainview.h"

#include "cli/portrun.h"

void PlainView::stepFinished(const PortRun &run, const StepReport &report)
{
    write(stdout, prefixed(run.port().label, report.message));
}

void PlainView::finished(const QList<PortRun *> &runs, ExitStatus)
{
    write(stdout, summary(runs));
}
