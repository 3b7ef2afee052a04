#pragma once

#include <QString>

// The per-user store of texts by section and key, kept under the program's
// application name. On Linux it is an INI file in the user's configuration
// folder (~/.config/Varnel.conf). A save writes a new file beside it, reads
// that back, and renames it over the store only when it is complete, so a
// save never leaves a half-written file behind.
class SettingsStore
{
public:
    static inline const QString Application = QStringLiteral("Varnel");
    static inline const QString Properties = QStringLiteral("Properties");
    static inline const QString Ports = QStringLiteral("Ports");

    // The stored text, or defaultValue when the key holds none or the file
    // cannot be read.
    QString read(const QString &section, const QString &key, const QString &defaultValue) const;

    // Stores the text; a failure to write is ignored, as callers require.
    void write(const QString &section, const QString &key, const QString &text);

    // Where the values live, for the user guide and the About box.
    static QString fileName();
};
