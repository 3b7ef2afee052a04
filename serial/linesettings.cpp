#include "serial/linesettings.h"

#include <QStringList>

#include <algorithm>

namespace {

QString describe(const QString &text, const QString &why)
{
    return QStringLiteral("Invalid line settings \"%1\": %2").arg(text, why);
}

// Digits 0-9 after an optional '+'.
bool isDecimal(QStringView text)
{
    if (text.startsWith(u'+'))
        text = text.mid(1);
    return !text.isEmpty()
        && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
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
    // Only digits reach toLongLong: it stops at an embedded NUL and would
    // take "96\0garbage" for 96.
    const QString speedText = fields[0].trimmed();
    bool ok = isDecimal(speedText);
    const qint64 speed = ok ? speedText.toLongLong(&ok) : 0;
    if (!ok || speed <= 0 || speed > 100'000'000)
        return fail(QStringLiteral("the speed must be a positive whole number"));
    s.speed = static_cast<qint32>(speed);

    const QString parity = fields[1].trimmed().toLower();
    if (parity.isEmpty() || !QStringLiteral("emnos").contains(parity.at(0)))
        return fail(QStringLiteral("the parity must be one of E, M, N, O or S"));
    s.parity = parity.at(0).toLatin1();

    const QString bits = fields[2].trimmed();
    if (bits.size() != 1 || !isDecimal(bits))
        return fail(QStringLiteral("the data bits must be one digit"));
    s.dataBits = bits.at(0).unicode() - u'0';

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
    const double stop = stopBits == QLatin1String("1.5") ? 1.5 : stopBits == QLatin1String("2") ? 2.0 : 1.0;
    return 1.0 + dataBits + (parity == 'n' ? 0 : 1) + stop;
}

QString LineSettings::unsupportedHere() const
{
    if (dataBits < 5 || dataBits > 8)
        return QStringLiteral("%1 data bits are not supported by serial devices on this system.").arg(dataBits);
#ifndef Q_OS_WIN
    if (stopBits == QLatin1String("1.5"))
        return QStringLiteral("1.5 stop bits are not supported by serial devices on this system.");
#endif
    return {};
}
