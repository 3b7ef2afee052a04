#pragma once

#include "browser/dirlistmodel.h"

#include <QListView>
#include <QString>
#include <QStringList>

// The directory list of the file browser.
//
// It shows the chain of directories from the root down to the current
// directory, followed by the subdirectories of the current one. Entries are
// numbered as in the classic directory list box: 0 .. subdirCount()-1 are
// the subdirectories, -1 is the current directory, -2 its parent and so on
// up to the root. Clicking an entry only highlights it (highlightedIndex());
// double-clicking it or pressing Return opens it (path()).
class DirList : public QListView
{
    Q_OBJECT

public:
    explicit DirList(QWidget *parent = nullptr);

    QString path() const;
    // Makes `text` the current directory and lists it, then emits
    // pathChanged(). `text` is an absolute path, a path relative to path(),
    // or a drive text as DriveList::Drive() gives it. On failure the list
    // stays as it is, *error (if given) says why, and nothing is emitted.
    bool setPath(const QString &text, QString *error = nullptr);

    int subdirCount() const;
    // The full path of the entry numbered `index`, or "" for none.
    QString entryPath(int index) const;
    int highlightedIndex() const;
    void setHighlightedIndex(int index);

signals:
    void pathChanged();
    // The list lost the keyboard focus (the window then opens the
    // highlighted entry).
    void focusLost();

protected:
    void changeEvent(QEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void takeStyleIcons();
    // The directory a drive text (as DriveList::Drive() gives it) stands
    // for, or "" when `text` is no drive text.
    static QString driveDirectory(const QString &text);
    int firstSubdirRow() const { return int(m_ancestors.size()) + 1; }
    int currentRow() const { return currentIndex().row(); }
    void open(int index);

    QString m_path;
    QStringList m_ancestors; // root first, without m_path itself
    QStringList m_subdirs;   // names, in display order
    DirListModel *m_rows; // owned by the list
};
