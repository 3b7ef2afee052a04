#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// The 68HC11 variants the program loads, with what loading needs to know of
// each: the boot image streamed into its bootstrap mode, how much of it the
// boot ROM stores (and echoes), and where its EEPROM lies. The one table of
// them: the engine, the command line and the settings dialog all read it.
// Sizes and addresses: the MC68HC11A8, E9 and F1 technical data books.
struct CpuModel
{
    QString name;      // as the settings store it: "HC11E9"
    QString shortName; // "E9"
    QString bootImage; // the image file, "" when the variant has none
    qsizetype bootRam; // bytes the boot ROM stores from $0000 after the leading $FF
    quint16 eepromFirst = 0; // the EEPROM's range; both 0 when there is none
    quint16 eepromLast = 0;

    bool hasEeprom() const { return eepromLast > eepromFirst; }

    // Every variant, in the order the settings dialog lists them.
    static const QList<CpuModel> &all();
    // The variant named (its name or short name, in either case), or nullptr.
    static const CpuModel *find(QStringView name);
    // The names, in the table's order: "HC11A0", "HC11A1", ...
    static QStringList names();
    // The variant the settings name: one of the names exactly as the
    // settings dialog writes them; any other text, or none, is the default.
    static const CpuModel &chosen(QStringView settingsName);

    static constexpr QStringView DefaultName = u"HC11F1";
};
