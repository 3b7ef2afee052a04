#pragma once

#include "browser/foundbatches.h"
#include "browser/treewalk.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

class QThread;

// The recursive file search behind the "&Search" button.
//
// It finds the files matching a pattern in a directory and every directory
// below it. The walk (TreeWalk) runs on a thread of its own: start() returns
// at once, the paths found arrive in batches at screen rate (found()), and
// the end arrives as finished(). It knows no widgets; the window shows what
// it reports.
class FileSearch : public QObject
{
    Q_OBJECT

public:
    // The most entries the results list takes. A walk that finds more says
    // so once and stops there, as if cancelled.
    static constexpr int FoundFilesCapacity = 32767;

    struct Result
    {
        TreeWalk::Outcome outcome = TreeWalk::Outcome::Finished;
        // Where the browser's lists are left: the start, or deeper after a
        // Cancel or a full list.
        QString position;
        QString failure; // what stopped a failed walk
    };

    explicit FileSearch(QObject *parent = nullptr);
    // Stops a running walk and waits for its thread.
    ~FileSearch() override;

    int capacity() const { return m_capacity; }
    void setCapacity(int entries) { m_capacity = entries; }

    bool isRunning() const { return m_running; }

    // Starts walking `dir` for `pattern`, with `listed` entries already in
    // the results list; nothing happens while a walk runs.
    void start(const QString &dir, const QString &pattern, int listed);

    // Called on the walking thread as the walk is about to enter each
    // directory (see TreeWalk::setVisitHook). When it returns, the walk
    // takes note of a cancel or the program's end before it goes on, so a
    // test can act at a given directory.
    void setVisitHook(std::function<void(const QString &dir)> hook) { m_hook = std::move(hook); }

public slots:
    // Stops a running walk at its next directory, keeping what it found.
    void cancel();
    // The program is ending: the walk stops at once and lists nothing more.
    // Returns at once; the walk's thread is waited for when the search goes.
    void stopForEnd();

signals:
    void started();
    // Paths found since the last report, in the order found.
    void found(const QStringList &paths);
    // The walk has ended; every path it found has been reported.
    void finished(const FileSearch::Result &result);

private:
    void report();
    void onWalkEnded();
    void stop(TreeWalk::Stop why);

    int m_capacity = FoundFilesCapacity;
    bool m_running = false;
    std::atomic<TreeWalk::Stop> m_stop {TreeWalk::Stop::None};
    FoundBatches m_found;
    std::unique_ptr<TreeWalk> m_walk;
    std::unique_ptr<QThread> m_walker;
    TreeWalk::Outcome m_outcome = TreeWalk::Outcome::Finished;
    QTimer m_frames;
    std::function<void(const QString &)> m_hook;
};
