// Fuzzes the file pattern the user types ("*.hex;*.s19") and the names it is
// matched against. The input is the pattern, a line break, and the name (the
// name may hold further line breaks; file names can). WildcardPattern must
// never crash, never take long (libFuzzer's -timeout catches a pattern that
// makes it backtrack without end), and must answer as its header describes:
// checked against a slow but obvious table-filling matcher written out here.

#include "fuzz/fuzztext.h"
#include "browser/wildcard.h"

#include <QStringList>

#include <string>
#include <vector>

namespace {

std::u32string folded(const QString &text)
{
    const QList<uint> ucs4 = text.toCaseFolded().toUcs4();
    return std::u32string(ucs4.cbegin(), ucs4.cend());
}

// reached[j]: the pattern read so far can produce the first j characters of
// the name.
bool tableMatch(const std::u32string &pattern, const std::u32string &name)
{
    std::vector<char> reached(name.size() + 1, 0);
    reached[0] = 1;
    for (char32_t p : pattern) {
        std::vector<char> next(name.size() + 1, 0);
        if (p == U'*') {
            next[0] = reached[0];
            for (size_t j = 1; j <= name.size(); ++j)
                next[j] = next[j - 1] || reached[j];
        } else {
            for (size_t j = 1; j <= name.size(); ++j)
                next[j] = reached[j - 1] && (p == U'?' || p == name[j - 1]);
        }
        reached.swap(next);
    }
    return reached[name.size()];
}

bool byTheRule(const QString &patterns, const QString &name)
{
    std::vector<std::u32string> alternatives;
    for (const QString &part : patterns.split(u';')) {
        const QString pattern = part.trimmed();
        if (pattern == u"*" || pattern == u"*.*")
            return true;
        if (!pattern.isEmpty())
            alternatives.push_back(folded(pattern));
    }
    if (alternatives.empty())
        return true;
    const std::u32string foldedName = folded(name);
    for (const std::u32string &alternative : alternatives) {
        if (tableMatch(alternative, foldedName))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = fuzzText(data, size);
    const qsizetype cut = input.indexOf(u'\n');
    const QString patterns = cut < 0 ? input : input.left(cut);
    const QString name = cut < 0 ? QString() : input.mid(cut + 1);

    const WildcardPattern pattern(patterns);
    FUZZ_CHECK(pattern.text() == patterns, input);
    const bool matched = pattern.matches(name);
    FUZZ_CHECK(matched == byTheRule(patterns, name), input, matched ? QStringLiteral("matched") : QStringLiteral("did not match"));
    if (pattern.matchesEverything())
        FUZZ_CHECK(matched, input);

    // A pattern without wildcards or separators names one file: that one.
    const QString plain = patterns.trimmed();
    if (!plain.isEmpty() && !plain.contains(u'*') && !plain.contains(u'?') && !plain.contains(u';'))
        FUZZ_CHECK(pattern.matches(plain), input);
    return 0;
}
