#pragma once

// Shared by the fuzz targets: how the fuzzer's bytes become text, and how a
// broken property stops the run with the input that broke it.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Most inputs are read as UTF-8, which is what the settings file and typed
// text give. An input starting with a zero byte gives the rest as raw UTF-16
// code units instead, so unpaired surrogates and every other code unit that a
// QString may hold get tried as well.
inline QString fuzzText(const uint8_t *data, size_t size)
{
    if (size > 0 && data[0] == 0) {
        QString text(qsizetype((size - 1) / 2), Qt::Uninitialized);
        std::memcpy(text.data(), data + 1, size_t(text.size()) * sizeof(QChar));
        return text;
    }
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Printable ASCII as it is and every other code unit as \uXXXX, so that
// NULs, blanks, controls and surrogates show (and a NUL does not end the
// printed text early).
inline QByteArray fuzzShow(const QString &text)
{
    QByteArray out = "\"";
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u < 0x7f && u != u'\\')
            out += char(u);
        else
            out += "\\u" + QByteArray::number(u, 16).rightJustified(4, '0');
    }
    return out + '"';
}

[[noreturn]] inline void fuzzFail(const char *what, const QString &input, const QString &detail = {})
{
    std::fprintf(stderr, "\nPROPERTY BROKEN: %s\n  input:  %s\n", what, fuzzShow(input).constData());
    if (!detail.isNull())
        std::fprintf(stderr, "  detail: %s\n", fuzzShow(detail).constData());
    std::fflush(stderr);
    std::abort();
}

#define FUZZ_CHECK(condition, input, ...) \
    do { \
        if (!(condition)) \
            fuzzFail(#condition, input __VA_OPT__(, ) __VA_ARGS__); \
    } while (false)
