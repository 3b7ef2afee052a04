#include "settings/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <QSettings>
#include <QStringList>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

QSettings openStore()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, SettingsStore::Application);
}

QString keyPath(const QString &section, const QString &key)
{
    return section + QLatin1Char('/') + key;
}

// An unused name in the folder of `file`, for a file of our own there; ""
// (and why, if asked) when none can be made.
QString freshNameBeside(const QString &file, QString *why = nullptr)
{
    const QFileInfo info(file);
    QTemporaryFile fresh(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    fresh.setAutoRemove(false);
    if (fresh.open())
        return fresh.fileName();
    if (why)
        *why = fresh.errorString();
    return QString();
}

// Every key and value the INI file at `path` holds, as they are on the disk
// now (with lines it cannot parse left out, if `lenient`). QSettings
// remembers the files it has read or written and may answer from memory; a
// copy under a name it has never seen makes it read the disk.
bool readFromDisk(const QString &path, QMap<QString, QVariant> *values, QString *why, bool lenient = false)
{
    const QString copy = freshNameBeside(path, why);
    if (copy.isEmpty())
        return false;
    const auto removeCopy = qScopeGuard([&copy] { QFile::remove(copy); });
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly)) {
        *why = source.errorString();
        return false;
    }
    const QByteArray bytes = source.readAll();
    // Written by hand rather than by QFile::copy, whose failures do not say
    // what the system answered (a full disk, say).
    QFile out(copy);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        *why = out.errorString();
        return false;
    }
    // A write cut short says why only when it is tried again.
    qint64 done = 0;
    for (qint64 written = 0; done < bytes.size(); done += written) {
        written = out.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            break;
    }
    if (done != bytes.size()) {
        *why = out.errorString();
        return false;
    }
    out.close();
    const QSettings file(copy, QSettings::IniFormat);
    if (file.status() != QSettings::NoError && !(lenient && file.status() == QSettings::FormatError)) {
        *why = QStringLiteral("its contents cannot be read back");
        return false;
    }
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

bool SettingsStore::write(const QString &section, const Values &values, QString *why)
{
    // QSettings replaces its file through a temporary file and a rename, but
    // Qt 6.4 renames that file into place even when writing it failed part
    // way (a full disk): the store would be cut short and lose every key
    // after the cut. So the new contents are written beside the store, read
    // back from the disk, and only a complete file is renamed over it. A
    // store that cannot be read or written is left as it is.
    const auto fail = [why](const QString &reason) {
        *why = reason;
        return false;
    };
    const QString target = fileName();
    const QFileInfo current(target);
    QMap<QString, QVariant> wanted;
    if (current.exists()) {
        if (!current.isFile())
            return fail(QStringLiteral("it is not a file"));
        // Its values are kept; one the user made read-only stays as it is.
        if (QFile file(target); !file.open(QIODevice::ReadWrite))
            return fail(file.errorString());
        // A copy of it beside it is read: that takes room in its folder.
        if (QString reason; !readFromDisk(target, &wanted, &reason, true))
            return fail(reason);
    }
    for (const auto &[key, text] : values)
        wanted.insert(keyPath(section, key), text);

    if (!QDir().mkpath(current.absolutePath()))
        return fail(QStringLiteral("its folder %1 cannot be made").arg(current.absolutePath()));
    QString reason;
    const QString draft = freshNameBeside(target, &reason);
    if (draft.isEmpty())
        return fail(reason);
    {
        QSettings out(draft, QSettings::IniFormat);
        for (auto entry = wanted.cbegin(); entry != wanted.cend(); ++entry)
            out.setValue(entry.key(), entry.value());
    }
    QMap<QString, QVariant> written;
    if (!readFromDisk(draft, &written, &reason) || written != wanted) {
        QFile::remove(draft);
        return fail(QStringLiteral("the new file could not be written whole (is the disk full?)"));
    }
    if (std::rename(QFile::encodeName(draft).constData(), QFile::encodeName(target).constData()) != 0) {
        const QString error = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(draft);
        return fail(error);
    }
    return true;
}

QString SettingsStore::fileName()
{
    return openStore().fileName();
}
