#pragma once

#include <QString>

// The directory tree the search benchmark walks.
struct TreeShape
{
    int directories = 20000; // below the root, which is not counted
    int files = 100000;
    int fanOut = 5; // subdirectories per directory, the last level excepted
};

struct TreeCounts
{
    int directories = 0;
    int files = 0;
    int matching = 0; // files named *.hex, in any case
};

// Builds the tree under the existing directory `root`: directories breadth
// first, each with up to fanOut subdirectories, and the files spread evenly
// over the root and all directories. One file name in five ends in .hex or
// .HEX; the others end in .lst, .s19 or .txt. Returns what it made, or
// nothing (all zero) and a description in *error when the disk refused.
TreeCounts buildTree(const QString &root, const TreeShape &shape, QString *error);
