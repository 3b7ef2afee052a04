#pragma once

#include "browser/wildcard.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <functional>
#include <unordered_set>
#include <utility>
#include <vector>

#include <dirent.h>

class FoundBatches;

// The search's walk over a directory tree, run on a thread of its own.
//
// Each directory is read once, its entries' kinds taken from the read where
// the file system tells them. Subdirectories are visited the last (in the
// browser's order) first, and each subtree before its parent's own files, as
// the browser's lists would be walked. The paths of matching files go to a
// FoundBatches, one directory's worth at a time.
//
// Links are followed, but no directory is walked twice, nor back into
// itself or above the start. Only directories reached through a link are
// remembered for that: the walk order tells which of the others it has been
// through already, so memory grows with the results kept, not the tree.
//
// The walk keeps track of where the browser's lists would stand, had it
// moved them through the tree: normally back at the start when it is done,
// deeper when a Cancel or a full list ended it. The search leaves the lists
// there.
class TreeWalk
{
public:
    // What the window asks of a running walk, read at every directory.
    enum class Stop { None, Cancel, End };
    enum class Outcome { Finished, Cancelled, Full, Failed };

    // `room`: how many more entries the results list takes.
    TreeWalk(const QString &start, const QString &pattern, int room, FoundBatches &found,
             const std::atomic<Stop> &stop);

    // Called on the walking thread each time the walk is about to enter a
    // directory, with its path. For tests: it may change the tree, press
    // buttons or throw.
    void setVisitHook(std::function<void(const QString &dir)> hook) { m_hook = std::move(hook); }

    Outcome run();

    // Where the lists are left, and what stopped a failed walk.
    QString position() const { return m_position; }
    QString failure() const { return m_failure; }

    // `dir` and `name` joined by one platform separator.
    static QString fullPath(const QString &dir, const QString &name);

private:
    struct Dir
    {
        QString path;   // as shown
        QByteArray raw; // as the system names it
        // Reached from the start through directories alone, no link; else
        // where it really is, with no link in the path.
        bool linked = false;
        QString canonical;
    };
    struct Subdir
    {
        QString name;
        QByteArray raw;
        bool link = false; // a symbolic link to a directory
    };
    struct DirCloser
    {
        void operator()(DIR *handle) const;
    };
    struct Listing
    {
        std::vector<Subdir> subdirs; // in the browser's order
        QStringList files;           // the matching ones, in the browser's order
        // Kept open while the subdirectories are walked, so they are opened
        // relative to it; only down to OpenDepth, to keep a deep tree from
        // using up the process's file handles.
        std::unique_ptr<DIR, DirCloser> handle;
    };
    static constexpr int OpenDepth = 64;
    using DirectoryId = std::pair<std::uint64_t, std::uint64_t>; // device, inode
    struct IdHash
    {
        std::size_t operator()(const DirectoryId &id) const { return std::hash<std::uint64_t>()(id.first * 0x9e3779b97f4a7c15ull ^ id.second); }
    };
    // Returns true when the caller must abandon its own visit.
    bool visit(const Dir &dir, Listing &listing, const QString &backUp, int depth);
    // Reads `dir`, named by `name` in the directory open as `parent` when
    // that is not -1; false when it cannot be read, or the walk has been
    // there already, through another name or a link.
    bool read(const Dir &dir, int parent, const QByteArray &name, bool keepOpen, Listing *listing);
    // Whether the walk has been through (or is in) the real directory
    // `canonical`, reached by directory names alone from the start.
    bool walkedByName(const QString &canonical) const;
    // Adds `files` of `dir`; false when the results list is full.
    bool list(const QString &dir, const QStringList &files);
    bool stopped() const;

    Dir m_start;
    WildcardPattern m_pattern;
    int m_room;
    FoundBatches &m_found;
    const std::atomic<Stop> &m_stop;
    std::function<void(const QString &)> m_hook;

    int m_count = 0;
    bool m_full = false;
    QString m_position;
    QStringList m_leftFiles; // the files of the directory an abandoned visit left the lists in
    QString m_failure;
    QString m_startCanonical;
    QStringList m_nameChain;   // from the start down to the deepest directory reached by names alone
    QString m_linkTaken;       // in that directory, the link the walk follows below it
    std::vector<DirectoryId> m_chain;                 // the directories the walk is in, from the start
    std::unordered_set<DirectoryId, IdHash> m_linked; // the directories reached through a link
};
