#pragma once

#include "browser/foundfilesmodel.h"

#include <QListView>

// The results list of the file search (lstFoundFiles): the full paths found,
// one per row, in the order found. Selecting or opening a row does nothing.
class FoundFilesList : public QListView
{
    Q_OBJECT

public:
    explicit FoundFilesList(QWidget *parent = nullptr);

    int ListCount() const { return m_rows->rowCount(); }
    QString List(int index) const { return m_rows->paths().value(index); }
    const QStringList &paths() const { return m_rows->paths(); }

    void addItems(const QStringList &paths) { m_rows->append(paths); }
    void clear() { m_rows->clear(); }

private:
    FoundFilesModel *m_rows; // owned by the list
};
