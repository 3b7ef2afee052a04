#pragma once

#include <QList>
#include <QString>

#include <utility>

// The per-user store of texts by section and key, kept under the program's
// application name. On Linux it is an INI file in the user's configuration
// folder (~/.config/Varnel.conf). A save writes a new file beside it, reads
// that back, and renames it over the store only when it is complete: one
// replacement of the whole file, never a half-written one, and never a mix
// of old and new values.
class SettingsStore
{
public:
    static inline const QString Application = QStringLiteral("Varnel");
    static inline const QString Properties = QStringLiteral("Properties");
    static inline const QString Ports = QStringLiteral("Ports");

    // The stored text, or defaultValue when the key holds none or the file
    // cannot be read.
    QString read(const QString &section, const QString &key, const QString &defaultValue) const;

    // Key and text pairs of one section.
    using Values = QList<std::pair<QString, QString>>;

    // Stores all the values at once, or none of them: false, with the
    // reason in `why`, when the file cannot be replaced; the file is then
    // left as it was.
    bool write(const QString &section, const Values &values, QString *why);

    // Where the values live, for the user guide and the About box.
    static QString fileName();
};
