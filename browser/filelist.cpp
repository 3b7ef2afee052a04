#include "browser/filelist.h"

#include "browser/dirreader.h"

#include <QDir>

FileList::FileList(QWidget *parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    if (!setPath(QDir::currentPath()))
        setPath(QDir::rootPath());
}

QString FileList::Path() const
{
    return m_path;
}

bool FileList::setPath(const QString &text, QString *error)
{
    if (text.isEmpty()) {
        if (error)
            *error = tr("No directory given.");
        return false;
    }
    return relist(QDir::cleanPath(QDir(m_path).absoluteFilePath(text)), error);
}

QString FileList::Pattern() const
{
    return m_pattern.text();
}

void FileList::setPattern(const QString &pattern)
{
    m_pattern = WildcardPattern(pattern);
    // The directory may have gone meanwhile; then nothing in it is listed.
    if (!relist(m_path, nullptr))
        clear();
}

int FileList::ListCount() const
{
    return count();
}

QString FileList::List(int index) const
{
    const QListWidgetItem *entry = item(index);
    return entry ? entry->text() : QString();
}

QString FileList::selectedFileName() const
{
    const QList<QListWidgetItem *> selected = selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

bool FileList::relist(const QString &dir, QString *error)
{
    QStringList names;
    if (!DirReader::readNames(dir, DirReader::EntryKind::Files, &names, error))
        return false;
    QStringList shown;
    for (const QString &name : std::as_const(names)) {
        if (m_pattern.matches(name))
            shown << name;
    }
    // The same names in the same directory: the list, and what is selected
    // in it, stay as they are.
    if (dir == m_path && shown == m_shown && count() == m_shown.size())
        return true;

    // A selection belongs to its directory; it survives only a relisting of
    // the same one.
    const QString selected = dir == m_path ? selectedFileName() : QString();
    m_path = dir;
    clear();
    addItems(shown);
    m_shown = std::move(shown);
    if (!selected.isEmpty()) {
        const QList<QListWidgetItem *> same =
            findItems(selected, Qt::MatchFixedString | Qt::MatchCaseSensitive);
        if (!same.isEmpty())
            setCurrentItem(same.first());
    }
    return true;
}
