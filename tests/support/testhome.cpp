#include "tests/support/testhome.h"

#include "settings/settingsstore.h"

#include <QDir>
#include <QSettings>

TestHome::TestHome()
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path() + QStringLiteral("/config"));
}

TestHome::~TestHome()
{
    if (!m_previousDir.isEmpty())
        QDir::setCurrent(m_previousDir);
}

QString TestHome::configFile() const
{
    return SettingsStore::fileName();
}

void TestHome::setValue(const QString &section, const QString &key, const QString &value) const
{
    QSettings file(configFile(), QSettings::IniFormat);
    file.setValue(section + QLatin1Char('/') + key, value);
}

QString TestHome::value(const QString &section, const QString &key) const
{
    const QSettings file(configFile(), QSettings::IniFormat);
    return file.value(section + QLatin1Char('/') + key).toString();
}

bool TestHome::contains(const QString &section, const QString &key) const
{
    const QSettings file(configFile(), QSettings::IniFormat);
    return file.contains(section + QLatin1Char('/') + key);
}

void TestHome::mapPort(int n, const QString &device) const
{
    setValue(SettingsStore::Ports, QStringLiteral("Com%1").arg(n), device);
}

void TestHome::enter()
{
    if (m_previousDir.isEmpty())
        m_previousDir = QDir::currentPath();
    QDir::setCurrent(m_dir.path());
}
