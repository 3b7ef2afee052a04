#include "loading/boardtask.h"

#include "loading/boardtaskrunner.h"

QString BoardTask::name(Kind kind)
{
    switch (kind) {
    case Kind::Reset: return QStringLiteral("Reset");
    case Kind::Read: return QStringLiteral("Read");
    case Kind::Run: return QStringLiteral("Run");
    case Kind::Terminal: return QStringLiteral("Terminal");
    }
    return {};
}

BoardTasks::BoardTasks(QObject *parent)
    : QObject(parent)
    , m_runner(std::make_unique<BoardTaskRunner>(m_cancelled, m_ending))
{
    qRegisterMetaType<BoardTask>();
    qRegisterMetaType<BoardTaskReport>();
    m_thread.setObjectName(QStringLiteral("board"));
    m_runner->moveToThread(&m_thread);
    connect(m_runner.get(), &BoardTaskRunner::progressed, this, &BoardTasks::progressed);
    connect(m_runner.get(), &BoardTaskRunner::warning, this, &BoardTasks::warning);
    connect(m_runner.get(), &BoardTaskRunner::output, this, &BoardTasks::output);
    connect(m_runner.get(), &BoardTaskRunner::finished, this, [this](const BoardTaskReport &report) {
        m_busy = false;
        emit finished(report);
    });
    m_thread.start();
}

BoardTasks::~BoardTasks()
{
    shutdown();
}

bool BoardTasks::start(const BoardTask &task)
{
    if (m_busy || m_ending)
        return false;
    m_busy = true;
    m_cancelled = false;
    QMetaObject::invokeMethod(m_runner.get(), [runner = m_runner.get(), task] { runner->run(task); },
                              Qt::QueuedConnection);
    return true;
}

void BoardTasks::cancel()
{
    m_cancelled = true;
}

void BoardTasks::shutdown()
{
    m_ending = true;
    m_thread.quit();
    m_thread.wait();
}
