// Fuzzes storedNumber(), which reads the stored "CommPort" and "Handshaking"
// texts. It must take exactly what its header promises -- decimal digits with
// an optional sign and surrounding blanks, within int -- and nothing else:
// checked against a plain reading of that rule written out here.

#include "fuzz/fuzztext.h"
#include "settings/storednumber.h"

#include <climits>

namespace {

std::optional<int> byTheRule(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).isSpace())
        ++begin;
    while (end > begin && text.at(end - 1).isSpace())
        --end;
    if (begin == end)
        return std::nullopt;

    bool negative = false;
    if (text.at(begin) == u'+' || text.at(begin) == u'-') {
        negative = text.at(begin) == u'-';
        ++begin;
    }
    if (begin == end)
        return std::nullopt;

    long long value = 0;
    for (qsizetype i = begin; i < end; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > 2147483648LL)
            return std::nullopt; // beyond int whatever the sign
    }
    if (negative)
        value = -value;
    if (value < INT_MIN || value > INT_MAX)
        return std::nullopt;
    return int(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzText(data, size);
    const std::optional<int> value = storedNumber(text);
    const std::optional<int> expected = byTheRule(text);

    FUZZ_CHECK(value.has_value() == expected.has_value(), text,
               value ? QString::number(*value) : QStringLiteral("none"));
    if (value) {
        FUZZ_CHECK(*value == *expected, text, QString::number(*value));
        // What the settings dialog writes back reads as the same number.
        FUZZ_CHECK(storedNumber(QString::number(*value)) == value, text);
    }
    return 0;
}
