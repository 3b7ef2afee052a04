#include "browser/dirlistmodel.h"

#include <QDir>
#include <QFileInfo>

void DirListModel::setListing(const QStringList &ancestors, const QString &path, const QStringList &subdirs)
{
    beginResetModel();
    m_ancestors = ancestors;
    m_path = path;
    m_subdirs = subdirs;
    endResetModel();
}

void DirListModel::setIcons(const QIcon &open, const QIcon &closed)
{
    m_openIcon = open;
    m_closedIcon = closed;
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {Qt::DecorationRole});
}

int DirListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || m_path.isEmpty() ? 0 : chainLength() + int(m_subdirs.size());
}

QString DirListModel::pathAt(int row) const
{
    if (row < m_ancestors.size())
        return m_ancestors.at(row);
    if (row == m_ancestors.size())
        return m_path;
    return QDir(m_path).filePath(m_subdirs.at(row - chainLength()));
}

QVariant DirListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    const bool open = row < chainLength();
    switch (role) {
    case Qt::DisplayRole:
        if (!open)
            return m_subdirs.at(row - chainLength());
        return pathAt(row) == QDir::rootPath() ? pathAt(row) : QFileInfo(pathAt(row)).fileName();
    case Qt::DecorationRole:
        return open ? m_openIcon : m_closedIcon;
    case Qt::ToolTipRole:
        return QDir::toNativeSeparators(pathAt(row));
    case PathRole:
        return pathAt(row);
    case DepthRole:
        return open ? row : chainLength();
    case OpenRole:
        return open;
    default:
        return {};
    }
}
