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

    const QString parity = fields[1].trimmed();
    const std::optional<Parity> parityGiven = parity.isEmpty() ? std::nullopt : parityFrom(parity.left(1));
    if (!parityGiven)
        return fail(QStringLiteral("the parity must be one of E, M, N, O or S"));
    s.parity = *parityGiven;

    const QString bits = fields[2].trimmed();
    if (bits.size() != 1 || !isDecimal(bits))
        return fail(QStringLiteral("the data bits must be one digit"));
    s.dataBits = bits.at(0).unicode() - u'0';

    const std::optional<StopBits> stopBits = stopBitsFrom(fields[3].trimmed());
    if (!stopBits)
        return fail(QStringLiteral("the stop bits must be 1, 1.5 or 2"));
    s.stopBits = *stopBits;
    return s;
}

QString LineSettings::toString() const
{
    return QStringLiteral("%1,%2,%3,%4")
        .arg(speed)
        .arg(QLatin1Char(letter(parity)))
        .arg(dataBits)
        .arg(text(stopBits));
}

char LineSettings::letter(Parity parity)
{
    return name(parity).at(0).toLower().toLatin1();
}

QString LineSettings::name(Parity parity)
{
    switch (parity) {
    case Parity::None: return QStringLiteral("None");
    case Parity::Even: return QStringLiteral("Even");
    case Parity::Odd: return QStringLiteral("Odd");
    case Parity::Mark: return QStringLiteral("Mark");
    case Parity::Space: return QStringLiteral("Space");
    }
    return {};
}

std::optional<LineSettings::Parity> LineSettings::parityFrom(QStringView text)
{
    for (const Parity parity : {Parity::None, Parity::Even, Parity::Odd, Parity::Mark, Parity::Space}) {
        const QString named = name(parity);
        if (text.compare(named, Qt::CaseInsensitive) == 0 || text.compare(named.left(1), Qt::CaseInsensitive) == 0)
            return parity;
    }
    return std::nullopt;
}

QString LineSettings::text(StopBits stopBits)
{
    switch (stopBits) {
    case StopBits::One: return QStringLiteral("1");
    case StopBits::OneAndHalf: return QStringLiteral("1.5");
    case StopBits::Two: return QStringLiteral("2");
    }
    return {};
}

std::optional<LineSettings::StopBits> LineSettings::stopBitsFrom(QStringView given)
{
    for (const StopBits stopBits : {StopBits::One, StopBits::OneAndHalf, StopBits::Two})
        if (given == text(stopBits))
            return stopBits;
    return std::nullopt;
}

double LineSettings::bitsPerCharacter() const
{
    const double stop = stopBits == StopBits::OneAndHalf ? 1.5 : stopBits == StopBits::Two ? 2.0 : 1.0;
    return 1.0 + dataBits + (parity == Parity::None ? 0 : 1) + stop;
}

QString LineSettings::unsupportedHere() const
{
    if (dataBits < 5 || dataBits > 8)
        return QStringLiteral("%1 data bits are not supported by serial devices on this system.").arg(dataBits);
#ifndef Q_OS_WIN
    if (stopBits == StopBits::OneAndHalf)
        return QStringLiteral("1.5 stop bits are not supported by serial devices on this system.");
#endif
    return {};
}
