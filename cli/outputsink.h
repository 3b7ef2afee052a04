#pragma once

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

// Standard output and standard error, written in order by a thread of
// their own: a reader that stops reading (a full pipe) blocks that thread,
// never the loads, and a reader that went away (a closed pipe; SIGPIPE is
// ignored) only ends that output. At the end the load waits a bounded time
// for what is queued.
class OutputSink
{
public:
    OutputSink();
    ~OutputSink();
    OutputSink(const OutputSink &) = delete;
    OutputSink &operator=(const OutputSink &) = delete;

    void write(int fd, const QByteArray &bytes);

    // Waits up to timeoutMs for everything queued to be written; then
    // writes what is still queued for standard error straight. True when
    // standard output took everything.
    bool finish(int timeoutMs);

    // How long finish() waits for a reader that does not read.
    static constexpr int FinishTimeoutMs = 2000;

private:
    struct Chunk
    {
        int fd;
        QByteArray bytes;
    };
    // Shared with the writing thread, which may outlive the sink (see the
    // destructor).
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<Chunk> queue;
        bool writing = false;
        bool outputLost = false;
        bool stop = false;
    };
    static void run(const std::shared_ptr<State> &state);

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};
