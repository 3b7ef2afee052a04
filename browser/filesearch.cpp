#include "browser/filesearch.h"

#include <QThread>

#include <chrono>

namespace {

// How often found files are reported while a walk runs: once per frame.
constexpr std::chrono::milliseconds FrameInterval {16};

} // namespace

FileSearch::FileSearch(QObject *parent)
    : QObject(parent)
{
    m_frames.setInterval(FrameInterval);
    connect(&m_frames, &QTimer::timeout, this, &FileSearch::report);
}

FileSearch::~FileSearch()
{
    m_stop = TreeWalk::Stop::End;
    if (m_walker)
        m_walker->wait();
}

void FileSearch::start(const QString &dir, const QString &pattern, int listed)
{
    if (m_running)
        return;
    if (m_walker) // the thread of the last walk, ended
        m_walker->wait();
    m_running = true;
    m_stop = TreeWalk::Stop::None;
    m_walk = std::make_unique<TreeWalk>(dir, pattern, m_capacity - listed, m_found, m_stop);
    if (m_hook)
        m_walk->setVisitHook(m_hook);
    m_walker.reset(QThread::create([this] { m_outcome = m_walk->run(); }));
    m_walker->setObjectName(QStringLiteral("search"));
    connect(m_walker.get(), &QThread::finished, this, &FileSearch::onWalkEnded);
    emit started();
    m_frames.start();
    m_walker->start();
}

void FileSearch::cancel()
{
    stop(TreeWalk::Stop::Cancel);
}

void FileSearch::stopForEnd()
{
    m_stop = TreeWalk::Stop::End;
}

void FileSearch::stop(TreeWalk::Stop why)
{
    // A walk reads the request at its next directory; the first one stands.
    auto none = TreeWalk::Stop::None;
    if (m_running)
        m_stop.compare_exchange_strong(none, why);
}

void FileSearch::report()
{
    if (QStringList batch = m_found.take(); !batch.isEmpty())
        emit found(batch);
}

void FileSearch::onWalkEnded()
{
    m_frames.stop();
    report();
    m_running = false;
    emit finished({m_outcome, m_walk->position(), m_walk->failure()});
}
