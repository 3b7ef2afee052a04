#include "browser/foundfileslist.h"

FoundFilesList::FoundFilesList(QWidget *parent)
    : QListView(parent)
    , m_rows(new FoundFilesModel(this))
{
    setModel(m_rows);
    // One line of text per row, tens of thousands of rows: with every row
    // the same height the list lays out new rows without measuring the others.
    setUniformItemSizes(true);
    setEditTriggers(NoEditTriggers);
}
