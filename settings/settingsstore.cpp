#include "settings/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <QSettings>
#include <QStringList>
#include <QTemporaryFile>

#include <cstdio>

namespace {

QSettings openStore()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, SettingsStore::Application);
}

QString keyPath(const QString &section, const QString &key)
{
    return section + QLatin1Char('/') + key;
}

// An unused name in the folder of `file`, for a file of our own there.
QString freshNameBeside(const QString &file)
{
    const QFileInfo info(file);
    QTemporaryFile fresh(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    fresh.setAutoRemove(false);
    return fresh.open() ? fresh.fileName() : QString();
}

// Every key and value the INI file at `path` holds, as they are on the disk
// now (with lines it cannot parse left out, if `lenient`). QSettings
// remembers the files it has read or written and may answer from memory; a
// copy under a name it has never seen makes it read the disk.
bool readFromDisk(const QString &path, QMap<QString, QVariant> *values, bool lenient = false)
{
    const QString copy = freshNameBeside(path);
    if (copy.isEmpty())
        return false;
    const auto removeCopy = qScopeGuard([&copy] { QFile::remove(copy); });
    if (!QFile::remove(copy) || !QFile::copy(path, copy))
        return false;
    const QSettings file(copy, QSettings::IniFormat);
    if (file.status() != QSettings::NoError && !(lenient && file.status() == QSettings::FormatError))
        return false;
    for (const QString &key : file.allKeys())
        values->insert(key, file.value(key));
    return true;
}

} // namespace

QString SettingsStore::read(const QString &section, const QString &key,
                            const QString &defaultValue) const
{
    const QSettings store = openStore();
    const QVariant value = store.value(keyPath(section, key));
    if (!value.isValid())
        return defaultValue;
    // A hand-edited value with unquoted commas ("9600,n,8,1") comes back as a
    // list; it still means the text the user wrote.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    if (!value.canConvert<QString>())
        return defaultValue;
    return value.toString();
}

void SettingsStore::write(const QString &section, const QString &key, const QString &text)
{
    // QSettings replaces its file through a temporary file and a rename, but
    // Qt 6.4 renames that file into place even when writing it failed part
    // way (a full disk): the store would be cut short and lose every key
    // after the cut. So the new contents are written beside the store, read
    // back from the disk, and only a complete file is renamed over it. A
    // store that cannot be read or written is left as it is.
    const QString target = fileName();
    const QFileInfo current(target);
    using Values = QMap<QString, QVariant>;
    Values wanted;
    if (current.exists()
        && (!current.isFile() || !QFile(target).open(QIODevice::ReadWrite) || !readFromDisk(target, &wanted, true)))
        return;
    wanted.insert(keyPath(section, key), text);

    if (!QDir().mkpath(current.absolutePath()))
        return;
    const QString draft = freshNameBeside(target);
    if (draft.isEmpty())
        return;
    {
        QSettings out(draft, QSettings::IniFormat);
        for (auto entry = wanted.cbegin(); entry != wanted.cend(); ++entry)
            out.setValue(entry.key(), entry.value());
    }
    Values written;
    if (!readFromDisk(draft, &written) || written != wanted
        || std::rename(QFile::encodeName(draft).constData(), QFile::encodeName(target).constData()) != 0)
        QFile::remove(draft);
}

QString SettingsStore::fileName()
{
    return openStore().fileName();
}
