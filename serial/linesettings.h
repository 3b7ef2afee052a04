#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// The line settings, and their four-field text "speed,parity,data bits,stop
// bits" as the store keeps it, for example "9600,n,8,1": the parity as a
// lower-case letter (e, m, n, o, s), the stop bits as "1", "1.5" or "2".
struct LineSettings
{
    // The parity bit of each character.
    enum class Parity {
        None,
        Even,
        Odd,
        Mark,  // always 1
        Space, // always 0
    };

    enum class StopBits {
        One,
        OneAndHalf,
        Two,
    };

    qint32 speed = 9600;
    Parity parity = Parity::None;
    int dataBits = 8;
    StopBits stopBits = StopBits::One;

    // Parses the text written by a caller or read from the store. Fields may
    // carry surrounding blanks; the parity field is judged by its first letter
    // in either case. Returns nullopt and a description when the text is not
    // a line settings text at all.
    static std::optional<LineSettings> parse(const QString &text, QString *error = nullptr);

    QString toString() const;

    // The parity's letter in the text ('n'), and its name as the settings
    // dialog lists it ("None").
    static char letter(Parity parity);
    static QString name(Parity parity);
    // A parity by its name or first letter, in either case: "even", "E".
    static std::optional<Parity> parityFrom(QStringView text);

    // "1", "1.5" or "2", as the text and the dialog write them.
    static QString text(StopBits stopBits);
    static std::optional<StopBits> stopBitsFrom(QStringView text);

    // Bits one character occupies on the wire: start, data, parity and stop bits.
    double bitsPerCharacter() const;

    // Why no serial device of this system can run with these settings (data
    // bits it has no setting for, 1.5 stop bits on Linux), or "" when a
    // device may. Judged without a device, so a dialog can refuse them.
    QString unsupportedHere() const;

    bool operator==(const LineSettings &) const = default;
};
