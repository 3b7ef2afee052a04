#pragma once

#include "cli/loadview.h"

#include <QJsonDocument>

// --json: nothing on standard output while the load runs, then one JSON
// document: the exit status, and per port its steps (message, outcome,
// bytes, time, a failed Verify's first mismatch), warnings and outcome.
class JsonView final : public LoadView
{
public:
    void stepFinished(const PortRun &, const StepReport &) override {}
    void finished(const QList<PortRun *> &runs, ExitStatus status) override;

    static QJsonDocument document(const QList<PortRun *> &runs, ExitStatus status);
};
