#include "serial/linesettings.h"

#include <QStringList>

namespace {

QString describe(const QString &text, const QString &why)
{
    return QStringLiteral("Invalid line settings \"%1\": %2").arg(text, why);
}

} // namespace

std::optional<LineSettings> LineSettings::parse(const QString &text, QString *error)
{
    auto fail = [&](const QString &why) -> std::optional<LineSettings> {
        if (error)
            *error = describe(text, why);
        return std::nullopt;
    };

    const QStringList fields = text.split(QLatin1Char(','));
    if (fields.size() != 4)
        return fail(QStringLiteral("expected speed, parity, data bits and stop bits separated by commas"));

    LineSettings s;
    bool ok = false;
    const qint64 speed = fields[0].trimmed().toLongLong(&ok);
    if (!ok || speed <= 0 || speed > 100'000'000)
        return fail(QStringLiteral("the speed must be a positive whole number"));
    s.speed = static_cast<qint32>(speed);

    const QString parity = fields[1].trimmed().toLower();
    if (parity.isEmpty() || !QStringLiteral("emnos").contains(parity.at(0)))
        return fail(QStringLiteral("the parity must be one of E, M, N, O or S"));
    s.parity = parity.at(0).toLatin1();

    const QString bits = fields[2].trimmed();
    s.dataBits = bits.toInt(&ok);
    if (!ok || bits.size() != 1)
        return fail(QStringLiteral("the data bits must be one digit"));

    s.stopBits = fields[3].trimmed();
    if (s.stopBits != QLatin1String("1") && s.stopBits != QLatin1String("1.5")
        && s.stopBits != QLatin1String("2"))
        return fail(QStringLiteral("the stop bits must be 1, 1.5 or 2"));
    return s;
}

QString LineSettings::toString() const
{
    return QStringLiteral("%1,%2,%3,%4")
        .arg(speed)
        .arg(QLatin1Char(parity))
        .arg(dataBits)
        .arg(stopBits);
}

double LineSettings::bitsPerCharacter() const
{
    return 1.0 + dataBits + (parity == 'n' ? 0 : 1) + stopBits.toDouble();
}
