#include "mainwin/dirlist.h"

#include "mainwin/dirreader.h"
#include "mainwin/drivelist.h"
#include "mainwin/foldericons.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStorageInfo>
#include <QStyle>
#include <QStyledItemDelegate>



namespace {

constexpr int PathRole = Qt::UserRole;
constexpr int DepthRole = Qt::UserRole + 1;
constexpr int OpenRole = Qt::UserRole + 2;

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
        return index.data(DepthRole).toInt() * option.fontMetrics.height();
    }
};

} // namespace

DirList::DirList(QWidget *parent)
    : QListWidget(parent)
{
    setItemDelegate(new IndentingDelegate(this));
    takeStyleIcons();
    // Not itemActivated: with some styles that fires on a single click, and a
    // click must only highlight.
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &index) { open(index.row() - firstSubdirRow()); });

    if (!setPath(QDir::currentPath()))
        setPath(QDir::rootPath());
}

QString DirList::Path() const
{
    return m_path;
}

bool DirList::setPath(const QString &text, QString *error)
{
    const QString dir = resolve(text);
    if (dir.isEmpty()) {
        if (error)
            *error = tr("No directory given.");
        return false;
    }

    QStringList names;
    if (!m_listings.read(dir, &names, error))
        return false;
    // The rows shown are rebuilt only when they would change.
    if (dir != m_path || names != m_subdirs) {
        m_path = dir;
        m_subdirs = std::move(names);
        m_ancestors.clear();
        for (QString up = dir; up != QDir::rootPath();) {
            up = QFileInfo(up).path();
            m_ancestors.prepend(up);
        }
        showRows();
    }
    setListIndex(-1);
    emit Change();
    return true;
}

int DirList::ListCount() const
{
    return int(m_subdirs.size());
}

QString DirList::List(int index) const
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

int DirList::ListIndex() const
{
    return currentRow() < 0 ? -1 : currentRow() - firstSubdirRow();
}

void DirList::setListIndex(int index)
{
    const int row = index + firstSubdirRow();
    if (row >= 0 && row < count())
        setCurrentRow(row);
}

void DirList::changeEvent(QEvent *event)
{
    QListWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange && !m_path.isEmpty()) {
        takeStyleIcons();
        clear(); // every row takes the new icons
        showRows();
    }
}

void DirList::takeStyleIcons()
{
    m_openIcon = FolderIcons::open(style(), this);
    m_closedIcon = FolderIcons::closed(style(), this);
}

void DirList::focusOutEvent(QFocusEvent *event)
{
    QListWidget::focusOutEvent(event);
    // Switching to another window or opening a menu does not leave the list.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        emit LostFocus();
}

void DirList::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentRow() >= 0) {
        open(ListIndex());
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

QString DirList::resolve(const QString &text) const
{
    if (text.isEmpty())
        return QString();
    const QString path = QDir::cleanPath(QDir(m_path).absoluteFilePath(text));
    if (QFileInfo(path).isDir())
        return path;

    const QString mountPoint = DriveList::mountPointOfDriveText(text);
    if (mountPoint.isEmpty())
        return path; // setPath reports it as missing
    // A drive's current directory is the working directory when that lies
    // on the drive, else the drive's top.
    const QString working = QDir::currentPath();
    return QStorageInfo(working).rootPath() == mountPoint ? QDir::cleanPath(working) : mountPoint;
}

void DirList::showRows()
{
    struct Row
    {
        QString path;
        QString name;
        bool open; // the chain from the root down to the current directory
        int depth;
    };
    QList<Row> rows;
    rows.reserve(m_ancestors.size() + 1 + m_subdirs.size());
    int depth = 0;
    for (const QString &ancestor : std::as_const(m_ancestors))
        rows.append({ancestor, ancestor == QDir::rootPath() ? ancestor : QFileInfo(ancestor).fileName(), true, depth++});
    rows.append({m_path, m_path == QDir::rootPath() ? m_path : QFileInfo(m_path).fileName(), true, depth++});
    const QDir current(m_path);
    for (const QString &name : std::as_const(m_subdirs))
        rows.append({current.filePath(name), name, false, depth});

    // Rows already shown as they should be stay (moving to a parent or a
    // child keeps the chain above it): a search walks thousands of
    // directories, and rebuilding every row each time would cost more than
    // reading the directories.
    int keep = 0;
    while (keep < count() && keep < rows.size()) {
        const QListWidgetItem *shown = item(keep);
        const Row &wanted = rows.at(keep);
        if (shown->data(PathRole).toString() != wanted.path || shown->data(DepthRole).toInt() != wanted.depth
            || shown->data(OpenRole).toBool() != wanted.open)
            break;
        ++keep;
    }
    if (keep < count())
        model()->removeRows(keep, count() - keep);
    for (qsizetype i = keep; i < rows.size(); ++i) {
        const Row &row = rows.at(i);
        // Filled in before it joins the list, so that the list hears of it once.
        auto *entry = new QListWidgetItem(row.open ? m_openIcon : m_closedIcon, row.name);
        entry->setData(PathRole, row.path);
        entry->setData(DepthRole, row.depth);
        entry->setData(OpenRole, row.open);
        entry->setToolTip(QDir::toNativeSeparators(row.path));
        addItem(entry); // the list owns it now
    }
}

void DirList::open(int index)
{
    const QString target = List(index);
    if (!target.isEmpty() && !setPath(target))
        QApplication::beep();
}
