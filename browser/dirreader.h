#pragma once

#include <QString>
#include <QStringList>

// Reading one directory the way the file browser lists it: hidden entries
// (names starting with '.') are left out, symbolic links count as what they
// point to, and names are sorted case-insensitively with a case-sensitive
// tie-break so that "A" and "a" always come out in the same order.
namespace DirReader {

enum class EntryKind { Directories, Files };

// Fills *names with the visible entries of the given kind in dir, sorted for
// display. Returns false and describes the problem in *error (which may be
// null) when dir does not exist, is not a directory or cannot be listed; in
// that case *names is left untouched.
bool readNames(const QString &dir, EntryKind kind, QStringList *names, QString *error);

// The order in which the browser lists names.
bool nameLessThan(const QString &a, const QString &b);

} // namespace DirReader
