#pragma once

#include <QString>
#include <optional>

// The four-field line settings text "speed,parity,data bits,stop bits",
// for example "9600,n,8,1". Reading gives the parity as a lower-case letter
// (e, m, n, o, s) and the stop bits as "1", "1.5" or "2".
struct LineSettings
{
    qint32 speed = 9600;
    char parity = 'n';
    int dataBits = 8;
    QString stopBits = QStringLiteral("1");

    // Parses the text written by a caller or read from the store. Fields may
    // carry surrounding blanks; the parity field is judged by its first letter
    // in either case. Returns nullopt and a description when the text is not
    // a line settings text at all.
    static std::optional<LineSettings> parse(const QString &text, QString *error = nullptr);

    QString toString() const;

    // Bits one character occupies on the wire: start, data, parity and stop bits.
    double bitsPerCharacter() const;

    // Why no serial device of this system can run with these settings (data
    // bits it has no setting for, 1.5 stop bits on Linux), or "" when a
    // device may. Judged without a device, so a dialog can refuse them.
    QString unsupportedHere() const;

    bool operator==(const LineSettings &) const = default;
};
