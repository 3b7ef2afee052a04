#pragma once

#include "mainwin/dirreader.h"

#include <QHash>
#include <QString>
#include <QStringList>

// Recent listings of directories of one kind (subdirectories or files), each
// kept with the state the directory was in when it was read. Reading a
// directory again returns the kept names while the directory provably has not
// changed since, so a walk that comes back to a directory after each of its
// subdirectories reads it once.
class ListingCache
{
public:
    explicit ListingCache(DirReader::EntryKind kind);

    // As DirReader::readNames, served from the cache when it can be.
    bool read(const QString &dir, QStringList *names, QString *error);

    // The most directories kept; past it the cache starts afresh.
    static constexpr int Capacity = 256;

private:
    // What identifies a directory's contents: a directory whose device,
    // inode, modification and change times are all unchanged holds the same
    // entries (the modification time moves on every entry added, removed or
    // renamed).
    struct Stamp
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        qint64 readAtNs = 0; // when the stamp was taken
        bool operator==(const Stamp &other) const;
    };
    struct Listing
    {
        Stamp stamp;
        QStringList names;
    };

    static bool stampOf(const QString &dir, Stamp *stamp);

    DirReader::EntryKind m_kind;
    QHash<QString, Listing> m_listings;
};
