#pragma once

#include <QString>
#include <string>
#include <vector>

// Matches file names against patterns such as "*.hex;*.s19".
//
// '*' stands for any run of characters (also none), '?' for exactly one
// character; every other character is literal. Names and patterns are
// compared case-insensitively. Several patterns are separated by ';' and the
// blanks around each are ignored. "*", "*.*" and an empty pattern match every
// name: "*.*" also matches names without a dot, as users of this kind of
// file box expect.
class WildcardPattern
{
public:
    explicit WildcardPattern(const QString &patterns = QString());

    QString text() const { return m_text; }
    bool matchesEverything() const { return m_matchesEverything; }
    bool matches(const QString &name) const;

private:
    QString m_text;
    bool m_matchesEverything = false;
    std::vector<std::u32string> m_alternatives; // case-folded code points
};
