#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <set>
#include <utility>

class DirList;
class FoundFilesView;
class DriveList;
class FileList;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;
struct WindowState;

// The controls of the main window that the search works with. They belong
// to the window and outlive the search.
struct SearchControls
{
    QPushButton *cmdSearch;
    QPushButton *cmdExit;
    QWidget *Picture1; // browser view
    QWidget *Picture2; // results view
    QLineEdit *txtSearchSpec;
    DriveList *drvList;
    DirList *dirList;
    FileList *filList;
    QListWidget *lstFoundFiles;
    QLabel *lblCount;
};

// The recursive file search behind the "&Search" button.
//
// It finds the files matching the pattern box in the directory list's current
// directory and every directory below it, and lists their full paths in the
// results view. The walk drives the directory and file lists themselves, so
// it finds exactly what the browser would show. At the start of every
// directory visit it lets pending window events run, which is where a Cancel
// press is served. Afterwards the button reads "&Reset"; pressing it clears
// the results and brings the browser back.
class FileSearch : public QObject
{
    Q_OBJECT

public:
    // The most entries the results list takes; once it holds that many, each
    // further directory with files to add says so in a message box.
    static constexpr int FoundFilesCapacity = 32767;

    // `ending` tells whether the user is ending the program; the walk then
    // stops at once.
    FileSearch(const SearchControls &controls, WindowState &state, std::function<bool()> ending,
               QObject *parent = nullptr);
    ~FileSearch() override;

    int capacity() const { return m_capacity; }
    void setCapacity(int entries) { m_capacity = entries; }

    bool isRunning() const { return m_running; }

    // Visits the directory `newPath`, already current in the directory list:
    // first its subdirectories, the last listed first, then its own matching
    // files. Afterwards the directory list goes back to `backUp` (none when
    // empty). Returns true when the caller must abandon its own visit: the
    // search was cancelled, or the results list is full. `dirCount` is only
    // handed on.
    bool SearchTree(const QString &newPath, int dirCount, const QString &backUp);

    // `dir` and `name` joined by one platform separator.
    static QString fullPath(const QString &dir, const QString &name);

public slots:
    // Starts a search, or clears the results when the button reads "&Reset".
    void cmdSearch_Click();
    // Empties the results, brings the browser view back and returns the
    // directory list to the program's working directory.
    void ClearSearch();

private:
    using DirectoryId = std::pair<quint64, quint64>; // device, inode

    // Starts the record of entered directories with `start` and those above it.
    void markStartEntered(const QString &start);
    // Makes `dir` current in the directory list unless the walk has entered
    // that real directory already (through another name or a link).
    bool enterOnce(const QString &dir);
    // Adds the files the file list shows; false when the results list is full.
    bool listFiles();
    void countOne();

    SearchControls m_ui;
    WindowState &m_state;
    std::function<bool()> m_ending;
    int m_capacity = FoundFilesCapacity;
    bool m_running = false;
    std::unique_ptr<FoundFilesView> m_results;
    std::set<DirectoryId> m_entered; // directories this search has entered, and those above its start
};
