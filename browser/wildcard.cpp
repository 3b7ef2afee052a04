#include "browser/wildcard.h"

#include <QStringList>

namespace {

std::u32string foldedCodePoints(const QString &text)
{
    const QList<uint> ucs4 = text.toCaseFolded().toUcs4();
    return std::u32string(ucs4.cbegin(), ucs4.cend());
}

// Classic glob matching with a single backtracking point: when a literal does
// not match, the last '*' swallows one more character. Runs in
// O(pattern * name) at worst, whatever the pattern looks like.
bool globMatch(std::u32string_view pattern, std::u32string_view name)
{
    constexpr auto none = std::u32string_view::npos;
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starAt = none;
    std::size_t starName = 0;

    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == U'*') {
            starAt = p++;
            starName = n;
        } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (starAt != none) {
            p = starAt + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*')
        ++p;
    return p == pattern.size();
}

} // namespace

WildcardPattern::WildcardPattern(const QString &patterns)
    : m_text(patterns)
{
    const QStringList parts = patterns.split(u';');
    for (const QString &part : parts) {
        const QString trimmed = part.trimmed();
        if (trimmed.isEmpty())
            continue; // "*.hex;" means just "*.hex"
        if (trimmed == u"*" || trimmed == u"*.*")
            m_matchesEverything = true;
        m_alternatives.push_back(foldedCodePoints(trimmed));
    }
    if (m_alternatives.empty())
        m_matchesEverything = true;
}

bool WildcardPattern::matches(const QString &name) const
{
    if (m_matchesEverything)
        return true;
    // Most names are plain ASCII, whose case folding is A-Z to a-z; a search
    // matches every file of a tree, so those are folded on the stack.
    constexpr qsizetype ShortName = 128;
    if (name.size() <= ShortName) {
        char32_t buffer[ShortName];
        qsizetype length = 0;
        for (const QChar c : name) {
            const char16_t unit = c.unicode();
            if (unit >= 0x80)
                break;
            buffer[length++] = unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit;
        }
        if (length == name.size()) {
            const std::u32string_view folded(buffer, std::size_t(length));
            for (const std::u32string &alternative : m_alternatives) {
                if (globMatch(alternative, folded))
                    return true;
            }
            return false;
        }
    }
    const std::u32string folded = foldedCodePoints(name);
    for (const std::u32string &alternative : m_alternatives) {
        if (globMatch(alternative, folded))
            return true;
    }
    return false;
}
