#include "settings/storedsettings.h"

#include "settings/settingsstore.h"
#include "settings/storednumber.h"

namespace StoredSettings {

namespace {

const QString SettingsKey = QStringLiteral("Settings");
const QString PortKey = QStringLiteral("CommPort");
const QString FlowKey = QStringLiteral("Handshaking");
const QString EchoKey = QStringLiteral("Echo");
const QString CpuKey = QStringLiteral("CPU");

QString refused(const QString &key, const QString &text, const QString &why)
{
    return QStringLiteral("The stored \"%1\" value \"%2\" was refused: %3").arg(key, text, why);
}

} // namespace

Loaded load(const SettingsStore &store)
{
    Loaded loaded;
    Settings &s = loaded.settings;
    const auto read = [&store](const QString &key) { return store.read(SettingsStore::Properties, key, {}); };
    // Loading stops at a refused key; the CPU, read last, stays unnamed.
    const auto refuse = [&loaded](const QString &key, const QString &text, const QString &why) {
        loaded.refusal = refused(key, text, why);
        return loaded;
    };

    if (const QString text = read(SettingsKey); !text.isEmpty()) {
        QString why;
        const std::optional<LineSettings> line = LineSettings::parse(text, &why);
        if (line && why.isEmpty())
            why = line->unsupportedHere();
        if (!why.isEmpty())
            return refuse(SettingsKey, text, why);
        s.line = *line;
    }
    if (const QString text = read(PortKey); !text.isEmpty()) {
        const std::optional<int> port = storedNumber(text);
        if (!port || *port < 1 || *port > Settings::HighestPort)
            return refuse(PortKey, text,
                          port ? QStringLiteral("Invalid port number %1.").arg(*port)
                               : QStringLiteral("it is not a number."));
        s.port = *port;
    }
    if (const QString text = read(FlowKey); !text.isEmpty()) {
        const std::optional<int> number = storedNumber(text);
        const std::optional<FlowControl> flow = number ? flowControlFromNumber(*number) : std::nullopt;
        if (!flow)
            return refuse(FlowKey, text,
                          number ? QStringLiteral("Invalid handshaking value %1 (0 to 3).").arg(*number)
                                 : QStringLiteral("it is not a number."));
        s.flow = *flow;
    }
    s.cpu = read(CpuKey);
    return loaded;
}

QString save(SettingsStore &store, const Settings &settings)
{
    const SettingsStore::Values values = {
        {SettingsKey, settings.line.toString()},
        {PortKey, QString::number(settings.port)},
        {FlowKey, QString::number(int(settings.flow))},
        {EchoKey, settings.echo ? QStringLiteral("True") : QStringLiteral("False")},
        {CpuKey, settings.cpu},
    };
    QString why;
    if (store.write(SettingsStore::Properties, values, &why))
        return QString();
    return QStringLiteral("The settings could not be stored in %1: %2.").arg(SettingsStore::fileName(), why);
}

PortMap portMap(const SettingsStore &store)
{
    return PortMap([&store](int n) { return store.read(SettingsStore::Ports, QStringLiteral("Com%1").arg(n), {}); });
}

} // namespace StoredSettings
