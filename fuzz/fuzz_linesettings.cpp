// Fuzzes the line settings text ("9600,n,8,1") as it comes from the settings
// file or a caller: LineSettings::parse must never crash, must refuse with a
// message naming the text, and whatever it accepts must be a value the rest of
// the program can rely on and must read back unchanged from its own
// toString().

#include "fuzz/fuzztext.h"
#include "serial/linesettings.h"

#include <QStringList>

#include <cmath>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzText(data, size);
    QString error;
    const std::optional<LineSettings> line = LineSettings::parse(text, &error);
    if (!line) {
        FUZZ_CHECK(!error.isEmpty(), text);
        FUZZ_CHECK(error.contains(text), text, error);
        FUZZ_CHECK(!LineSettings::parse(text), text); // no message wanted, same answer
        return 0;
    }

    FUZZ_CHECK(line->speed > 0 && line->speed <= 100'000'000, text);
    FUZZ_CHECK(std::string_view("emnos").find(LineSettings::letter(line->parity)) != std::string_view::npos, text);
    FUZZ_CHECK(line->dataBits >= 0 && line->dataBits <= 9, text);
    const double bits = line->bitsPerCharacter();
    FUZZ_CHECK(std::isfinite(bits) && bits >= 2.0 && bits <= 13.0, text);

    // Each accepted field is what gets written back, up to the blanks around
    // it, the case and the rest of the parity word, and a sign or leading
    // zeros in the speed: nothing else may slip through (other digits than
    // 0-9, a fraction, a second number).
    const QStringList fields = text.split(u',');
    FUZZ_CHECK(fields.size() == 4, text);
    QString speed = fields[0].trimmed();
    if (speed.startsWith(u'+'))
        speed.remove(0, 1);
    while (speed.size() > 1 && speed.startsWith(u'0'))
        speed.remove(0, 1);
    FUZZ_CHECK(speed == QString::number(line->speed), text, speed);
    FUZZ_CHECK(fields[1].trimmed().at(0).toLower() == QLatin1Char(LineSettings::letter(line->parity)), text);
    FUZZ_CHECK(fields[2].trimmed() == QString::number(line->dataBits), text);
    FUZZ_CHECK(fields[3].trimmed() == LineSettings::text(line->stopBits), text);

    const QString written = line->toString();
    QString again;
    const std::optional<LineSettings> reread = LineSettings::parse(written, &again);
    FUZZ_CHECK(reread.has_value(), text, again);
    FUZZ_CHECK(*reread == *line, text, written);
    FUZZ_CHECK(reread->toString() == written, text, written);
    return 0;
}
