#pragma once

#include <QAbstractListModel>
#include <QIcon>
#include <QString>
#include <QStringList>

// The rows of the directory list: the chain of directories from the root
// down to the current one (open folders), then the current directory's
// subdirectories (closed folders). A new listing replaces the rows in one
// step, however many there are, so a folder of thousands of subfolders
// opens at once.
class DirListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // Beyond the display text, icon and tool tip, each row tells:
    enum Role {
        PathRole = Qt::UserRole,  // the directory's full path
        DepthRole,                // how many directories lie above it
        OpenRole,                 // whether it is in the chain down to the current one
    };

    using QAbstractListModel::QAbstractListModel;

    // ancestors: the root first, without `path` itself; subdirs: names.
    void setListing(const QStringList &ancestors, const QString &path, const QStringList &subdirs);
    void setIcons(const QIcon &open, const QIcon &closed);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    int chainLength() const { return int(m_ancestors.size()) + 1; }
    QString pathAt(int row) const;

    QStringList m_ancestors;
    QString m_path;
    QStringList m_subdirs;
    QIcon m_openIcon;
    QIcon m_closedIcon;
};
