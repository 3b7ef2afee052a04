#include "settings/settingsstore.h"

#include <QSettings>
#include <QStringList>

namespace {

QSettings openStore()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, SettingsStore::Application);
}

QString keyPath(const QString &section, const QString &key)
{
    return section + QLatin1Char('/') + key;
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
    QSettings store = openStore();
    store.setValue(keyPath(section, key), text);
    store.sync();
}

QString SettingsStore::fileName()
{
    return openStore().fileName();
}
