#include "jobrun.h"

#include "loading/transferengine.h"

#include <QElapsedTimer>
#include <QEventLoop>

Job sendJob(const QString &device, const QString &filePath, bool ramOnly)
{
    Job job;
    job.steps = {Step::Send};
    job.portLabel = QStringLiteral("Com1");
    job.device = device;
    job.filePath = filePath;
    job.ramOnly = ramOnly;
    return job;
}

ProgressClock::ProgressClock(TransferEngine &engine)
{
    m_clock.start();
    m_connection = QObject::connect(&engine, &TransferEngine::progressed, [this](qint64 done, qint64) {
        const qint64 now = m_clock.nsecsElapsed();
        if (m_firstDone < 0) {
            m_firstDone = done;
            m_firstNs = now;
        }
        m_lastDone = done;
        m_lastNs = now;
    });
}

ProgressClock::~ProgressClock()
{
    QObject::disconnect(m_connection);
}

double ProgressClock::secondsPerByte() const
{
    return m_lastDone > m_firstDone ? (m_lastNs - m_firstNs) / 1e9 / double(m_lastDone - m_firstDone) : 0;
}

JobRun runJob(TransferEngine &engine, const Job &job)
{
    JobRun run;
    ProgressClock progress(engine);
    QEventLoop loop;
    const QMetaObject::Connection warned = QObject::connect(&engine, &TransferEngine::warning, [](const QString &text) {
        qFatal("the engine warned: %s", qPrintable(text));
    });
    const QMetaObject::Connection finished =
        QObject::connect(&engine, &TransferEngine::jobFinished, &loop, [&](const JobReport &report) {
            run.report = report;
            loop.quit();
        });
    QElapsedTimer timer;
    timer.start();
    if (!engine.start(job))
        qFatal("the engine refused a job while idle");
    loop.exec();
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.steadyPerByte = progress.secondsPerByte();
    QObject::disconnect(warned);
    QObject::disconnect(finished);
    return run;
}

void expectMessage(const JobRun &run, const QString &expected, const char *what)
{
    for (const StepReport &step : run.report.steps)
        if (step.message != expected)
            qFatal("%s ended with \"%s\", not \"%s\"", what, qPrintable(step.message), qPrintable(expected));
    if (run.report.steps.isEmpty())
        qFatal("%s ran no step", what);
}
