#pragma once

#include "cli/exitstatus.h"
#include "cli/loadrequest.h"

#include <QList>
#include <QObject>

#include <memory>

class InterruptWatch;
class OutputSink;
class LoadView;
class PortRun;

// Runs a checked load on all its ports at once, each on its own engine,
// shows it in the view the output calls for, and comes to the exit status.
// Ctrl+C is Cancel on every port; a second one (or SIGTERM) stops at once.
class LoadCommand final : public QObject
{
    Q_OBJECT

public:
    explicit LoadCommand(LoadRequest request, QObject *parent = nullptr);
    ~LoadCommand() override;

    // Runs the event loop until every port has finished. The process's
    // exit status: the load's, plus OutputLostFlag when standard output
    // lost text.
    int exec();

    // Opens every port with the load's settings (and at a fast Initialise's
    // speed) and closes it again, before anything is sent: a setting a
    // device refuses is the command line's fault (Usage), found before any
    // board is touched. "" when all open, or took no settings' offence.
    static QString refusedSettings(const LoadRequest &request);

private:
    void onInterrupted();
    void stopNow();
    void onRunFinished();

    const LoadRequest m_request;
    std::unique_ptr<OutputSink> m_sink;
    std::unique_ptr<InterruptWatch> m_interrupts;
    QList<PortRun *> m_runs; // children
    std::unique_ptr<LoadView> m_view;
    int m_interruptions = 0;
    bool m_stopping = false;
};
