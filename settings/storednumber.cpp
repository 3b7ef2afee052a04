#include "settings/storednumber.h"

#include <algorithm>

std::optional<int> storedNumber(const QString &text)
{
    // Only a sign and digits reach toInt: it stops at an embedded NUL and
    // would take "1\0garbage" for 1.
    const QString trimmed = text.trimmed();
    const QStringView digits = QStringView(trimmed).mid(trimmed.startsWith(u'+') || trimmed.startsWith(u'-') ? 1 : 0);
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const int value = trimmed.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}
