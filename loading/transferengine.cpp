#include "loading/transferengine.h"

#include "loading/jobrunner.h"

TransferEngine::TransferEngine(QObject *parent)
    : QObject(parent)
    , m_runner(std::make_unique<JobRunner>(m_cancelPresses, m_ending))
{
    qRegisterMetaType<Step>();
    qRegisterMetaType<StepReport>();
    qRegisterMetaType<JobReport>();
    m_thread.setObjectName(QStringLiteral("line"));
    m_runner->moveToThread(&m_thread);

    connect(m_runner.get(), &JobRunner::stepStarted, this, &TransferEngine::stepStarted);
    connect(m_runner.get(), &JobRunner::progressed, this, &TransferEngine::progressed);
    connect(m_runner.get(), &JobRunner::warning, this, &TransferEngine::warning);
    connect(m_runner.get(), &JobRunner::lineChanged, this, &TransferEngine::lineChanged);
    connect(m_runner.get(), &JobRunner::stepFinished, this, &TransferEngine::stepFinished);
    connect(m_runner.get(), &JobRunner::jobFinished, this, [this](const JobReport &report) {
        m_busy = false;
        emit jobFinished(report);
        emit busyChanged(false);
    });
    m_thread.start();
}

TransferEngine::~TransferEngine()
{
    shutdown();
}

bool TransferEngine::start(const Job &job)
{
    if (m_busy || m_ending)
        return false;
    m_busy = true;
    emit busyChanged(true);
    // A Cancel pressed from now on counts, even before the line thread
    // has begun the job.
    QMetaObject::invokeMethod(m_runner.get(),
                              [runner = m_runner.get(), job, baseline = m_cancelPresses.load()] {
                                  runner->run(job, baseline);
                              },
                              Qt::QueuedConnection);
    return true;
}

void TransferEngine::cancel()
{
    ++m_cancelPresses;
}

void TransferEngine::shutdown()
{
    m_ending = true;
    m_thread.quit();
    m_thread.wait();
}
