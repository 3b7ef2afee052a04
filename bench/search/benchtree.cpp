#include "benchtree.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace {

// Five names per round, one of them matching *.hex whatever its case.
QString fileName(int serial)
{
    switch (serial % 5) {
    case 0: return (serial / 5) % 2 ? QStringLiteral("PROG%1.HEX").arg(serial) : QStringLiteral("prog%1.hex").arg(serial);
    case 1: return QStringLiteral("prog%1.lst").arg(serial);
    case 2: return QStringLiteral("BOOT%1.S19").arg(serial);
    case 3: return QStringLiteral("notes%1.txt").arg(serial);
    default: return QStringLiteral("Table%1.lst").arg(serial);
    }
}

} // namespace

TreeCounts buildTree(const QString &root, const TreeShape &shape, QString *error)
{
    QStringList dirs{root};
    for (qsizetype parent = 0; dirs.size() <= shape.directories; ++parent) {
        for (int child = 0; child < shape.fanOut && dirs.size() <= shape.directories; ++child) {
            const QString path = QStringLiteral("%1/dir%2").arg(dirs.at(parent)).arg(child);
            if (!QDir().mkdir(path)) {
                *error = QStringLiteral("cannot make %1").arg(path);
                return {};
            }
            dirs << path;
        }
    }

    TreeCounts counts;
    counts.directories = int(dirs.size()) - 1;
    for (int serial = 0; serial < shape.files; ++serial) {
        const QString name = fileName(serial);
        QFile file(dirs.at(serial % dirs.size()) + u'/' + name);
        if (!file.open(QIODevice::WriteOnly)) {
            *error = file.fileName() + QStringLiteral(": ") + file.errorString();
            return {};
        }
        ++counts.files;
        if (name.endsWith(QStringLiteral(".hex"), Qt::CaseInsensitive))
            ++counts.matching;
    }
    return counts;
}
