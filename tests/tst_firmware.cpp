// The target loader built from firmware/loader.s, run on the emulated
// 68HC11 of hc11sim: the real image goes through the pseudo-terminal into
// the emulated boot ROM at 1200 baud, then a host on the line loads and
// verifies S-record files at 9600 baud the way our program does (a carriage
// return, the command letter, then the file, each byte paced by its echo).
// What the loader wrote is read back from the emulated chip's memory.

#include "tests/support/linehost.h"
#include "tools/hc11sim/emulator.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QtTest>

#include <memory>

using hc11sim::Chip;
using hc11sim::Emulator;
using hc11sim::EmulatorOptions;
using hc11sim::EmulatorSnapshot;
using hc11sim::Variant;

Q_DECLARE_METATYPE(hc11sim::Variant)

namespace {

// How much faster than real time the emulated chip runs; the line's timing
// (boot ROM idle detection, echo pacing, EEPROM programming time) scales
// with it. The emulator must manage that many E cycles a second, or it
// falls further behind with every slice: so the factor is a third of what
// this machine manages (a sanitizer build manages a tenth of a plain one),
// at most 4. Measured once, on a chip that runs a branch to itself.
double speedUp()
{
    static const double factor = [] {
        Chip chip(Variant::E9);
        chip.load(0x0000, {0x20, 0xFE});  // BRA *
        chip.startAt(0x0000);
        constexpr std::uint64_t cycles = 1'000'000;
        QElapsedTimer timer;
        timer.start();
        chip.runUntil(cycles);
        const double seconds = qMax<qint64>(1, timer.nsecsElapsed()) / 1e9;
        return qBound(0.25, cycles / seconds / Chip::kEClockHz / 3.0, 4.0);
    }();
    return factor;
}

QString imagePath(Variant variant)
{
    return QStringLiteral(FIRMWARE_DIR "/Varnel%1.bin").arg(variant == Variant::F1 ? "F1" : "E9");
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray readImage(Variant variant)
{
    return readFile(imagePath(variant));
}

// One S-record line, without its line end. `addressBytes` 2 for S0/S1/S5/S9,
// 3 for S2.
struct SRecord {
    int type = 1;
    quint32 address = 0;
    QByteArray data;
    int addressBytes = 2;
    bool badChecksum = false;

    QByteArray text(bool lowercase = false) const
    {
        QByteArray body;
        body.append(char(data.size() + addressBytes + 1));
        for (int i = addressBytes - 1; i >= 0; --i)
            body.append(char(address >> (8 * i)));
        body += data;
        quint8 sum = 0;
        for (const char c : body)
            sum = quint8(sum + quint8(c));
        quint8 checksum = quint8(~sum);
        if (badChecksum)
            checksum ^= 0x01;
        body.append(char(checksum));
        QByteArray hex = body.toHex();
        if (!lowercase)
            hex = hex.toUpper();
        return "S" + QByteArray::number(type) + hex;
    }
};

SRecord s1(quint16 address, const QByteArray &data)
{
    return SRecord {1, address, data};
}

QByteArray pattern(int size, int seed)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char((seed + i * 37) & 0xFF));
    return bytes;
}

// A file of records with a header and an end record; the data each S1
// record carries, by address.
struct SFile {
    QList<SRecord> records;
    QByteArray lineEnd = "\r\n";
    bool lowercase = false;

    QByteArray text() const
    {
        QByteArray out = SRecord {0, 0, "varnel"}.text(lowercase) + lineEnd;
        for (const SRecord &r : records)
            out += r.text(lowercase) + lineEnd;
        return out + SRecord {9, 0, {}}.text(lowercase) + lineEnd;
    }
    QMap<quint16, quint8> data() const
    {
        QMap<quint16, quint8> bytes;
        for (const SRecord &r : records)
            for (int i = 0; i < r.data.size(); ++i)
                bytes[quint16(r.address + i)] = quint8(r.data.at(i));
        return bytes;
    }
};

// An emulated chip in bootstrap mode with our loader streamed into it, and
// the host at the other end of the line.
class BootedChip
{
public:
    explicit BootedChip(Variant variant) : m_emulator(EmulatorOptions {variant, speedUp(), {}}) {}

    // Starts the chip, sends the image at 1200 baud, waits for the boot
    // ROM's echoes (the last ends with the image's spare byte) and goes
    // straight to 9600 baud, as our program does.
    QString boot(const QByteArray &image, speed_t loaderSpeed = B9600)
    {
        std::string error;
        if (!m_emulator.start(&error))
            return QString::fromStdString(error);
        m_host = std::make_unique<LineHost>(QString::fromStdString(m_emulator.slavePath()));
        if (!m_host->isOpen() || !m_host->setSpeed(B1200))
            return QStringLiteral("cannot open the line");
        if (!m_host->write(image))
            return QStringLiteral("cannot write the image");
        // The boot ROM echoes every byte it stores in RAM: all but the $FF
        // and the spare byte at the end, which the loader takes.
        const QByteArray stored = image.mid(1, image.size() - 2);
        const QByteArray echoes = m_host->read(int(stored.size()));
        if (echoes != stored)
            return QStringLiteral("the boot ROM echoed %1 of %2 bytes, or other ones").arg(echoes.size()).arg(stored.size());
        // No waiting for the boot ROM: the image fills the RAM, so the loader
        // runs already and must hear the first CR at its speed.
        if (!m_host->setSpeed(loaderSpeed))
            return QStringLiteral("cannot go to the loader's speed");
        return {};
    }

    // CR and the command letter, each answered (the letter by itself, the CR
    // by anything, as our program takes it); then the text, paced by echoes
    // or (RAM-only) sent whole, and all its answers.
    QByteArray command(char letter, const QByteArray &text, bool paced = true)
    {
        const QByteArray answers = m_host->exchangePaced(QByteArray("\r") + letter);
        if (answers.size() != 2 || answers.at(1) != letter)
            return "<no answer to the command: " + answers.toHex() + ">";
        if (paced)
            return m_host->exchangePaced(text);
        return m_host->write(text) ? m_host->read(int(text.size())) : QByteArray();
    }

    quint8 peek(quint16 address) const
    {
        quint8 value = 0;
        m_emulator.inspect([&](const Chip &chip) { value = chip.peek(address); });
        return value;
    }
    QByteArray peek(quint16 address, int size) const
    {
        QByteArray bytes;
        for (int i = 0; i < size; ++i)
            bytes.append(char(peek(quint16(address + i))));
        return bytes;
    }
    // The addresses in `expected` whose memory differs, as text.
    QString differences(const QMap<quint16, quint8> &expected) const
    {
        QStringList out;
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            const quint8 held = peek(it.key());
            if (held != it.value())
                out << QStringLiteral("$%1: %2, not %3").arg(it.key(), 4, 16, QChar('0')).arg(held, 2, 16, QChar('0')).arg(it.value(), 2, 16, QChar('0'));
        }
        return out.join(QStringLiteral("; "));
    }
    EmulatorSnapshot snapshot() const { return m_emulator.snapshot(); }

private:
    Emulator m_emulator;
    std::unique_ptr<LineHost> m_host;
};

// Where each variant has RAM left beside the loader, and its EEPROM.
struct Layout {
    quint16 ram;
    int ramSize;
    quint16 eeprom;
};

Layout layoutOf(Variant variant)
{
    return variant == Variant::F1 ? Layout {0x0300, 64, 0xFE00} : Layout {0x01F0, 16, 0xB600};
}

// Position of a record's last character (its checksum's second digit) in
// a file's text.
qsizetype lastDigitOf(const QByteArray &text, const QByteArray &record)
{
    const qsizetype at = text.indexOf(record);
    return at < 0 ? -1 : at + record.size() - 1;
}

}  // namespace

Q_DECLARE_METATYPE(SRecord)

class TestFirmware : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void images_data();
    void images();
    void loadAndVerify_data();
    void loadAndVerify();
    void refusedRecord_data();
    void refusedRecord();
    void commandWithoutEndRecord_data();
    void commandWithoutEndRecord();
    void otherSpeed();
    void ramOnlyLoad_data();
    void ramOnlyLoad();

private:
    // One chip of each variant, booted once and loaded by every test in
    // turn (each test checks only what it loaded itself).
    BootedChip *chip(Variant variant) { return variant == Variant::F1 ? m_f1.get() : m_e9.get(); }
    std::unique_ptr<BootedChip> m_e9, m_f1;
};

void TestFirmware::initTestCase()
{
    if (FIRMWARE_XTAL != 8000000 || FIRMWARE_SPEED != 9600)
        QSKIP("The images are built for another crystal or speed; the emulated chip has an 8 MHz crystal.");
    qInfo("The emulated chips run at %.2f times real time.", speedUp());
    m_e9 = std::make_unique<BootedChip>(Variant::E9);
    m_f1 = std::make_unique<BootedChip>(Variant::F1);
    for (const Variant variant : {Variant::E9, Variant::F1}) {
        const QString booted = chip(variant)->boot(readImage(variant));
        QVERIFY2(booted.isEmpty(), qPrintable(booted));
    }
}

void TestFirmware::images_data()
{
    QTest::addColumn<Variant>("variant");
    QTest::addColumn<int>("ramSize");
    QTest::newRow("E9") << Variant::E9 << 512;
    QTest::newRow("F1") << Variant::F1 << 1024;
}

// What the boot ROM needs: the $FF first, then the RAM in full (so it
// starts the loader at once), then the spare byte the loader takes.
void TestFirmware::images()
{
    QFETCH(Variant, variant);
    QFETCH(int, ramSize);
    const QByteArray image = readImage(variant);
    QVERIFY2(!image.isEmpty(), qPrintable(imagePath(variant)));
    QCOMPARE(quint8(image.at(0)), quint8(0xFF));
    QCOMPARE(image.size(), ramSize + 2);
}

void TestFirmware::loadAndVerify_data()
{
    QTest::addColumn<Variant>("variant");
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<bool>("lowercase");
    QTest::addColumn<int>("seed");  // each row its own data
    QTest::newRow("E9, CR LF") << Variant::E9 << QByteArray("\r\n") << false << 0;
    QTest::newRow("E9, LF, lowercase") << Variant::E9 << QByteArray("\n") << true << 1;
    QTest::newRow("F1, CR LF") << Variant::F1 << QByteArray("\r\n") << false << 2;
    QTest::newRow("F1, CR, lowercase") << Variant::F1 << QByteArray("\r") << true << 3;
}

// A file over RAM, EEPROM (both ends) and external RAM is written exactly
// and verifies; a second file over the same EEPROM, with bits that must go
// from 0 to 1, is written too (byte erase), and verifying the first file
// then answers with the digits memory holds.
void TestFirmware::loadAndVerify()
{
    QFETCH(Variant, variant);
    QFETCH(QByteArray, lineEnd);
    QFETCH(bool, lowercase);
    QFETCH(int, seed);
    const Layout at = layoutOf(variant);

    SFile first {{}, lineEnd, lowercase};
    for (int offset = 0; offset < at.ramSize; offset += 32)
        first.records << s1(quint16(at.ram + offset), pattern(qMin(32, at.ramSize - offset), offset + seed));
    const SRecord eepromStart = s1(at.eeprom, pattern(32, 0x55 + seed));
    first.records << eepromStart << s1(quint16(at.eeprom + 32), pattern(32, 7 + seed))
                  << s1(quint16(at.eeprom + 0x1F0), pattern(16, 3 + seed))  // the EEPROM's last bytes
                  << s1(0x8000, pattern(16, 9 + seed))                      // external RAM
                  << SRecord {5, quint32(first.records.size()), {}};  // record count
    QByteArray inverted = eepromStart.data;
    for (char &c : inverted)
        c = char(~c);
    SFile second {{s1(at.eeprom, inverted)}, lineEnd, lowercase};

    BootedChip &chip = *this->chip(variant);
    QCOMPARE(chip.command('L', first.text()), first.text());
    QCOMPARE(chip.differences(first.data()), QString());
    QCOMPARE(chip.command('V', first.text()), first.text());

    QCOMPARE(chip.command('L', second.text()), second.text());
    QCOMPARE(chip.differences(second.data()), QString());
    QCOMPARE(chip.command('V', second.text()), second.text());

    // The first file against memory that now holds the second's bytes: its
    // data digits come back as memory's, all else as sent.
    QByteArray expected = first.text();
    const QByteArray firstLine = eepromStart.text(lowercase);
    const QByteArray secondLine = second.records.first().text(lowercase);
    const qsizetype line = expected.indexOf(firstLine);
    QVERIFY(line >= 0);
    expected.replace(line + 8, 64, secondLine.mid(8, 64));
    const QByteArray verified = chip.command('V', first.text());
    QVERIFY(verified != first.text());
    // A digit that differs may come back in either case.
    QCOMPARE(verified.toUpper(), expected.toUpper());

    const EmulatorSnapshot state = chip.snapshot();
    QCOMPARE(state.eepromShortOperations, quint64(0));
    QCOMPARE(state.overruns, quint64(0));
}

void TestFirmware::refusedRecord_data()
{
    QTest::addColumn<SRecord>("refused");
    QTest::addColumn<int>("size");  // bytes it would have written
    QTest::addColumn<int>("seed");  // the good records' data, each row its own
    QTest::newRow("bad checksum") << SRecord {1, 0x8100, pattern(4, 1), 2, true} << 4 << 1;
    QTest::newRow("S2 record") << SRecord {2, 0x8100, pattern(4, 2), 3} << 4 << 2;
    QTest::newRow("over the loader") << s1(0x0100, pattern(4, 3)) << 4 << 3;
    QTest::newRow("onto the stack's last byte") << s1(0x01EF, pattern(4, 7)) << 4 << 7;
    QTest::newRow("register page") << s1(0x1030, pattern(4, 4)) << 4 << 4;
    QTest::newRow("longer than the buffer") << s1(0x8200, pattern(33, 5)) << 33 << 5;
    QTest::newRow("past $FFFF") << s1(0xFFFE, pattern(4, 6)) << 4 << 6;
}

// A record the loader must not write, between two good ones: memory under
// it stays as it was, the good ones are written, and its last digit is
// answered '?' in the load and in the verify (so the host's Verify fails).
void TestFirmware::refusedRecord()
{
    QFETCH(SRecord, refused);
    QFETCH(int, size);
    QFETCH(int, seed);
    SFile file {{s1(0x8000, pattern(4, 0x10 + seed)), refused, s1(0x8010, pattern(4, 0x20 + seed))}};
    const QByteArray text = file.text();
    const QByteArray refusedLine = refused.text();
    const qsizetype last = lastDigitOf(text, refusedLine);
    QVERIFY(last > 0);
    QByteArray expected = text;
    expected[last] = '?';

    BootedChip &chip = *this->chip(Variant::E9);
    const quint16 address = quint16(refused.address);
    const QByteArray before = chip.peek(address, size);

    QCOMPARE(chip.command('L', text), expected);
    QCOMPARE(chip.peek(address, size).toHex(), before.toHex());
    SFile good {{file.records.first(), file.records.last()}};
    QCOMPARE(chip.differences(good.data()), QString());

    const QByteArray verified = chip.command('V', text);
    QCOMPARE(verified.size(), text.size());
    QCOMPARE(verified.at(last), '?');
    const qsizetype line = text.indexOf(refusedLine);
    QCOMPARE(verified.left(line), text.left(line));
    QCOMPARE(verified.mid(last + 1), text.mid(last + 1));
}

void TestFirmware::commandWithoutEndRecord_data()
{
    QTest::addColumn<int>("cut");  // characters of the second record sent
    QTest::newRow("no S9") << 0;
    QTest::newRow("cut in a record, as by Cancel") << 11;
}

// A load that ends without S9, or in the middle of a record, leaves the
// load running; the host's next CR and "V" still start a verify, which
// compares instead of loading.
void TestFirmware::commandWithoutEndRecord()
{
    QFETCH(int, cut);
    const SRecord loaded = s1(0x8400, pattern(8, 0x40 + cut));
    const SRecord other = s1(0x8400, pattern(8, 0x41 + cut));
    const QByteArray loadedText = loaded.text() + "\r\n" + s1(0x8500, pattern(8, 0x42)).text().left(cut);
    const QByteArray otherText = other.text() + "\r\n";
    BootedChip &chip = *this->chip(Variant::E9);

    QCOMPARE(chip.command('L', loadedText), loadedText);
    const QByteArray verified = chip.command('V', otherText);
    QVERIFY(verified != otherText);
    QCOMPARE(verified.mid(8, 16), loaded.text().mid(8, 16));  // memory's digits
    QCOMPARE(chip.peek(0x8400, 8).toHex(), loaded.data.toHex());
}

// The loader assembled for 4800 baud talks at 4800 baud.
void TestFirmware::otherSpeed()
{
    const QByteArray image = readFile(QStringLiteral(OTHER_SPEED_IMAGE));
    QVERIFY(!image.isEmpty());
    BootedChip chip(Variant::E9);
    const QString booted = chip.boot(image, B4800);
    QVERIFY2(booted.isEmpty(), qPrintable(booted));
    const SFile file {{s1(0xB700, pattern(16, 0x21)), s1(0x8800, pattern(16, 0x22))}};
    QCOMPARE(chip.command('L', file.text()), file.text());
    QCOMPARE(chip.differences(file.data()), QString());
    QCOMPARE(chip.command('V', file.text()), file.text());
}

void TestFirmware::ramOnlyLoad_data()
{
    QTest::addColumn<int>("recordSize");
    QTest::newRow("16 bytes a record") << 16;
    QTest::newRow("64 bytes a record") << 64;
}

// RAM-only: the host sends the whole file without waiting for echoes; the
// loader keeps up with records of up to 64 data bytes into RAM and external
// RAM (the longest whose writing takes less than a character's time).
void TestFirmware::ramOnlyLoad()
{
    QFETCH(int, recordSize);
    SFile file;
    for (int offset = 0; offset < 0x100; offset += recordSize)
        file.records << s1(quint16(0x0300 + offset), pattern(recordSize, offset + recordSize));
    for (int offset = 0; offset < 0x80; offset += recordSize)
        file.records << s1(quint16(0x9000 + offset), pattern(recordSize, offset + 1 + recordSize));

    BootedChip &chip = *this->chip(Variant::F1);
    QCOMPARE(chip.command('L', file.text(), false), file.text());
    QCOMPARE(chip.differences(file.data()), QString());
    QCOMPARE(chip.snapshot().overruns, quint64(0));
    QCOMPARE(chip.command('V', file.text()), file.text());
}


QTEST_GUILESS_MAIN(TestFirmware)
#include "tst_firmware.moc"
