#include "cli/loadcommand.h"

#include "cli/interruptwatch.h"
#include "cli/jsonview.h"
#include "cli/outputsink.h"
#include "cli/plainview.h"
#include "cli/portrun.h"
#include "cli/terminalview.h"
#include "serial/serialline.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QEventLoop>

#include <algorithm>

#include <unistd.h>

LoadCommand::LoadCommand(LoadRequest request, QObject *parent)
    : QObject(parent)
    , m_request(std::move(request))
    , m_sink(std::make_unique<OutputSink>())
    , m_interrupts(std::make_unique<InterruptWatch>())
{
    {
        // The line threads start here, and must not take the signals.
        const InterruptWatch::Blocked blocked;
        for (const PortTarget &port : m_request.ports)
            m_runs << new PortRun(m_request, port, this);
    }
    if (m_request.json)
        m_view = std::make_unique<JsonView>();
    else if (::isatty(STDOUT_FILENO))
        m_view = std::make_unique<TerminalView>(m_runs);
    else
        m_view = std::make_unique<PlainView>();
    m_view->setSink(m_sink.get());

    for (PortRun *run : std::as_const(m_runs)) {
        connect(run, &PortRun::stepStarted, this, [this, run] { m_view->stepStarted(*run); });
        connect(run, &PortRun::progressed, this, [this, run] { m_view->progressed(*run); });
        connect(run, &PortRun::warned, this, [this, run](const QString &text) { m_view->warned(*run, text); });
        connect(run, &PortRun::stepFinished, this,
                [this, run](const StepReport &report) { m_view->stepFinished(*run, report); });
        connect(run, &PortRun::boardOutput, this, [this, run](const QByteArray &bytes) { m_view->boardOutput(*run, bytes); });
        connect(run, &PortRun::finished, this, &LoadCommand::onRunFinished);
    }
    connect(m_interrupts.get(), &InterruptWatch::interrupted, this, &LoadCommand::onInterrupted);
    connect(m_interrupts.get(), &InterruptWatch::terminated, this, &LoadCommand::stopNow);
}

LoadCommand::~LoadCommand()
{
    // The engines end (and their threads with them) before the watch.
    qDeleteAll(m_runs);
    m_runs.clear();
}

int LoadCommand::exec()
{
    if (m_request.converted)
        m_view->note(QStringLiteral("%1: %2, sent as S1 records made on this computer.")
                         .arg(QFileInfo(m_request.sourcePath).fileName(), ProgramFile::formatName(m_request.format)));
    for (PortRun *run : std::as_const(m_runs))
        run->start();
    if (std::any_of(m_runs.begin(), m_runs.end(), [](const PortRun *run) { return run->isRunning(); }))
        QCoreApplication::exec();

    ExitStatus status = ExitStatus::Success;
    for (const PortRun *run : std::as_const(m_runs))
        status = worse(status, run->status());
    m_view->finished(m_runs, status);
    if (m_sink->finish(OutputSink::FinishTimeoutMs))
        return int(status);
    const QByteArray lost = QStringLiteral("varnel-load: standard output was closed or full: some of the output "
                                           "was lost (the loads ran to their end; exit status %1 = %2 + %3).\n")
                                .arg(int(status) + OutputLostFlag)
                                .arg(OutputLostFlag)
                                .arg(int(status))
                                .toLocal8Bit();
    (void)!::write(STDERR_FILENO, lost.constData(), size_t(lost.size()));
    return int(status) + OutputLostFlag;
}

QString LoadCommand::refusedSettings(const LoadRequest &request)
{
    // A fast Initialise needs its speed as well: a driver that cannot run
    // at the boot ROM's 7812 baud says so only when asked for it.
    LineSettings bootLine = request.line;
    bootLine.speed = request.bootSpeed;
    const bool probeBootLine = request.steps.contains(Step::Initialise) && bootLine.speed != 1200;
    for (const PortTarget &port : request.ports) {
        for (const LineSettings &settings : probeBootLine ? QList {request.line, bootLine} : QList {request.line}) {
            SerialLine line;
            const CommResult opened = line.open(port.label, port.device, settings, request.flow);
            if (!opened && line.openFailure() == SerialLine::OpenFailure::SettingRefused)
                return settings.speed == request.line.speed
                           ? opened.description()
                           : QStringLiteral("%1\n--boot-speed %2 needs a device that runs at %2 baud; every device "
                                            "runs at --boot-speed 1200.")
                                 .arg(opened.description())
                                 .arg(settings.speed);
            line.abandon();
        }
    }
    return {};
}

void LoadCommand::onInterrupted()
{
    if (++m_interruptions > 1) {
        stopNow();
        return;
    }
    m_view->note(QStringLiteral("cancelling: the file's last byte goes out, then the port closes "
                                "(Initialise cannot be cancelled and ends first). Ctrl+C again stops at once."));
    for (PortRun *run : std::as_const(m_runs))
        run->cancel();
}

void LoadCommand::stopNow()
{
    if (m_stopping)
        return;
    m_stopping = true;
    m_view->note(QStringLiteral("stopping at once."));
    for (PortRun *run : std::as_const(m_runs))
        run->stopNow();
}

void LoadCommand::onRunFinished()
{
    if (std::none_of(m_runs.begin(), m_runs.end(), [](const PortRun *run) { return run->isRunning(); }))
        QCoreApplication::quit();
}
