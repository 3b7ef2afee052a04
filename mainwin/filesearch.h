#pragma once

#include "mainwin/foundbatches.h"
#include "mainwin/treewalk.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

class DirList;
class DriveList;
class FileList;
class FoundFilesList;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The controls of the main window that the search works with. They belong
// to the window and outlive the search.
struct SearchControls
{
    QPushButton *cmdSearch;
    QWidget *Picture1; // browser view
    QWidget *Picture2; // results view
    QLineEdit *txtSearchSpec;
    DriveList *drvList;
    DirList *dirList;
    FileList *filList;
    FoundFilesList *lstFoundFiles;
    QLabel *lblCount;
};

// The recursive file search behind the "&Search" button.
//
// It finds the files matching the pattern box in the directory list's current
// directory and every directory below it, and lists their full paths in the
// results view. The walk (TreeWalk) runs on a thread of its own; meanwhile
// the window serves its events, so Cancel is seen at once, and found files
// reach the results list and the count in batches at screen rate. Afterwards
// the button reads "&Reset"; pressing it clears the results and brings the
// browser back.
class FileSearch : public QObject
{
    Q_OBJECT

public:
    // The most entries the results list takes. A walk that finds more says
    // so once and stops there, as if cancelled.
    static constexpr int FoundFilesCapacity = 32767;

    // `ending` tells whether the user is ending the program; the walk then
    // stops at once.
    FileSearch(const SearchControls &controls, std::function<bool()> ending, QObject *parent = nullptr);
    ~FileSearch() override;

    int capacity() const { return m_capacity; }
    void setCapacity(int entries) { m_capacity = entries; }

    bool isRunning() const { return m_running; }

    // Called on the walking thread as the walk is about to enter each
    // directory (see TreeWalk::setVisitHook). When it returns, the walk
    // takes note of the window's state (a Cancel pressed, the program
    // ending) before it goes on, so a test can act at a given directory.
    void setVisitHook(std::function<void(const QString &dir)> hook) { m_hook = std::move(hook); }

public slots:
    // Starts a search, or clears the results when the button reads "&Reset".
    void cmdSearch_Click();
    // Empties the results, brings the browser view back and returns the
    // directory list to the program's working directory.
    void ClearSearch();
    // Stops a running walk at its next directory, keeping what it found.
    void cancel();

signals:
    // The walk has begun; it has ended (finished, cancelled, full or failed)
    // and its results are shown.
    void started();
    void finished();

private:
    // Walks the tree from `start` while the window serves its events.
    TreeWalk::Outcome walk(const QString &start, QString *position, QString *failure);
    // Tells the walk what the window asks: stop for a Cancel, or for the end.
    void passOnStop();
    // Moves the files found meanwhile into the results list and the count.
    void showFound();

    SearchControls m_ui;
    std::function<bool()> m_ending;
    int m_capacity = FoundFilesCapacity;
    bool m_running = false;
    std::atomic<TreeWalk::Stop> m_stop{TreeWalk::Stop::None};
    FoundBatches m_found;
    std::function<void(const QString &)> m_hook;
};
