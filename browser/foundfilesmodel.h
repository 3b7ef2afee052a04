#pragma once

#include <QAbstractListModel>
#include <QStringList>

// The rows of the search's results list: one full path per found file, in
// the order found. A batch of paths becomes rows in one insertion, so the
// view lays them out, and an accessibility bridge hears of them, once per
// batch rather than once per file.
class FoundFilesModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    void append(const QStringList &paths);
    void clear();
    const QStringList &paths() const { return m_paths; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QStringList m_paths;
};
