#include "browser/dirlist.h"

#include "browser/dirreader.h"
#include "browser/drivelist.h"
#include "browser/foldericons.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStorageInfo>
#include <QStyle>
#include <QStyledItemDelegate>

namespace {

// Draws each entry shifted right by its depth, so that the chain of
// directories reads like a path from the root down.
class IndentingDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem shifted(option);
        shifted.rect.setLeft(shifted.rect.left() + indent(option, index));
        QStyledItemDelegate::paint(painter, shifted, index);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.rwidth() += indent(option, index);
        return size;
    }

private:
    static int indent(const QStyleOptionViewItem &option, const QModelIndex &index)
    {
        return index.data(DirListModel::DepthRole).toInt() * option.fontMetrics.height();
    }
};

} // namespace

DirList::DirList(QWidget *parent)
    : QListView(parent)
    , m_rows(new DirListModel(this))
{
    setModel(m_rows);
    setItemDelegate(new IndentingDelegate(this));
    // One line per row: laying out a new listing then takes no measuring of
    // every row, which a folder of thousands of subfolders would cost.
    setUniformItemSizes(true);
    takeStyleIcons();
    // Not itemActivated: with some styles that fires on a single click, and a
    // click must only highlight.
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &index) { open(index.row() - firstSubdirRow()); });

    if (!setPath(QDir::currentPath()))
        setPath(QDir::rootPath());
}

QString DirList::path() const
{
    return m_path;
}

bool DirList::setPath(const QString &text, QString *error)
{
    if (text.isEmpty()) {
        if (error)
            *error = tr("No directory given.");
        return false;
    }

    // A path first; failing that, a drive text. Reading the listing tells
    // whether the path is a directory, so nothing looks at it beforehand.
    QString dir = QDir::cleanPath(QDir(m_path).absoluteFilePath(text));
    QStringList names;
    QString whyNot;
    if (!DirReader::readNames(dir, DirReader::EntryKind::Directories, &names, &whyNot)) {
        dir = driveDirectory(text);
        if (dir.isEmpty() || !DirReader::readNames(dir, DirReader::EntryKind::Directories, &names, &whyNot)) {
            if (error)
                *error = whyNot;
            return false;
        }
    }
    // The rows shown are rebuilt only when they would change.
    if (dir != m_path || names != m_subdirs) {
        m_path = dir;
        m_subdirs = std::move(names);
        m_ancestors.clear();
        for (QString up = dir; up != QDir::rootPath();) {
            up = QFileInfo(up).path();
            m_ancestors.prepend(up);
        }
        m_rows->setListing(m_ancestors, m_path, m_subdirs);
    }
    setHighlightedIndex(-1);
    emit pathChanged();
    return true;
}

int DirList::subdirCount() const
{
    return int(m_subdirs.size());
}

QString DirList::entryPath(int index) const
{
    if (index >= 0)
        return index < m_subdirs.size() ? QDir(m_path).filePath(m_subdirs.at(index)) : QString();
    const qsizetype levelsUp = -qsizetype(index) - 1;
    if (levelsUp == 0)
        return m_path;
    if (levelsUp <= m_ancestors.size())
        return m_ancestors.at(m_ancestors.size() - levelsUp);
    return QString();
}

int DirList::highlightedIndex() const
{
    return currentRow() < 0 ? -1 : currentRow() - firstSubdirRow();
}

void DirList::setHighlightedIndex(int index)
{
    const int row = index + firstSubdirRow();
    if (row >= 0 && row < m_rows->rowCount())
        setCurrentIndex(m_rows->index(row));
}

void DirList::changeEvent(QEvent *event)
{
    QListView::changeEvent(event);
    if (event->type() == QEvent::StyleChange)
        takeStyleIcons();
}

void DirList::takeStyleIcons()
{
    // Made once per style: the style's own icons are image files to decode,
    // which the list must not pay for at every listing.
    m_rows->setIcons(FolderIcons::open(style(), this), FolderIcons::closed(style(), this));
}

void DirList::focusOutEvent(QFocusEvent *event)
{
    QListView::focusOutEvent(event);
    // Switching to another window or opening a menu does not leave the list.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        emit focusLost();
}

void DirList::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentRow() >= 0) {
        open(highlightedIndex());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

QString DirList::driveDirectory(const QString &text)
{
    const QString mountPoint = DriveList::mountPointOfDriveText(text);
    if (mountPoint.isEmpty())
        return QString();
    // A drive's current directory is the working directory when that lies
    // on the drive, else the drive's top.
    const QString working = QDir::currentPath();
    return QStorageInfo(working).rootPath() == mountPoint ? QDir::cleanPath(working) : mountPoint;
}

void DirList::open(int index)
{
    const QString target = entryPath(index);
    if (!target.isEmpty() && !setPath(target))
        QApplication::beep();
}
