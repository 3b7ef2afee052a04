#include "cli/outputsink.h"

#include <cerrno>
#include <chrono>

#include <unistd.h>

namespace {

bool writeAll(int fd, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

OutputSink::OutputSink()
    : m_state(std::make_shared<State>())
    , m_thread([state = m_state] { run(state); })
{
}

OutputSink::~OutputSink()
{
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->stop = true;
    }
    m_state->changed.notify_all();
    // A writer still blocked on a reader that never reads is left to the
    // process's end rather than holding the exit.
    std::unique_lock lock(m_state->mutex);
    const bool idle = m_state->queue.empty() && !m_state->writing;
    lock.unlock();
    if (idle)
        m_thread.join();
    else
        m_thread.detach();
}

void OutputSink::write(int fd, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    {
        const std::lock_guard lock(m_state->mutex);
        if (fd == STDOUT_FILENO && m_state->outputLost)
            return;
        m_state->queue.push_back({fd, bytes});
    }
    m_state->changed.notify_all();
}

bool OutputSink::finish(int timeoutMs)
{
    State &state = *m_state;
    std::unique_lock lock(state.mutex);
    state.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&state] { return state.queue.empty() && !state.writing; });
    if (state.queue.empty() && !state.writing)
        return !state.outputLost;
    // Standard output is stuck: what was meant for standard error goes
    // there now, the rest is lost.
    std::deque<Chunk> left;
    left.swap(state.queue);
    state.outputLost = true;
    lock.unlock();
    for (const Chunk &chunk : left)
        if (chunk.fd != STDOUT_FILENO)
            writeAll(chunk.fd, chunk.bytes);
    return false;
}

void OutputSink::run(const std::shared_ptr<State> &shared)
{
    State &state = *shared;
    std::unique_lock lock(state.mutex);
    for (;;) {
        state.changed.wait(lock, [&state] { return state.stop || !state.queue.empty(); });
        if (state.queue.empty())
            return;
        const Chunk chunk = state.queue.front();
        state.queue.pop_front();
        state.writing = true;
        lock.unlock();
        const bool ok = writeAll(chunk.fd, chunk.bytes);
        lock.lock();
        state.writing = false;
        if (!ok && chunk.fd == STDOUT_FILENO) {
            state.outputLost = true;
            std::erase_if(state.queue, [](const Chunk &c) { return c.fd == STDOUT_FILENO; });
        }
        state.changed.notify_all();
    }
}
