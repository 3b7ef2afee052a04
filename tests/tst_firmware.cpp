// The target loader built from firmware/loader.s, run on the emulated
// 68HC11 of hc11sim: the real image goes through the pseudo-terminal into
// the emulated boot ROM at 1200 baud, then a host on the line loads and
// verifies S-record files at 9600 baud the way our program does (a carriage
// return, the command letter, then the file, each byte paced by its echo),
// reads memory back and starts programs, as docs/firmware.md describes.
// What the loader wrote is read back from the emulated chip's memory.

#include "tests/support/emulatorpace.h"
#include "tests/support/linehost.h"
#include "tools/hc11sim/emulator.h"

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

// The emulated chips run at most four times real time here.
double speedUp()
{
    return emulatorSpeedUp(4.0);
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
    // What the loader sends without being asked: a read's records, a
    // started program's output.
    QByteArray receive(int count) { return m_host->read(count); }
    bool send(const QByteArray &bytes) { return m_host->write(bytes); }
    // Each byte paced by its answer, as it stands: for commands that are
    // refused at their letter.
    QByteArray exchange(const QByteArray &bytes) { return m_host->exchangePaced(bytes); }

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
    return variant == Variant::F1 ? Layout {0x039A, 102, 0xFE00} : Layout {0x01EE, 18, 0xB600};
}

// The answers a load or verify gives to text that cannot be S-record text:
// '?' for each character but the line ends.
QByteArray refusedText(const QByteArray &text)
{
    QByteArray answers = text;
    for (char &c : answers)
        if (c != '\r' && c != '\n')
            c = '?';
    return answers;
}

// How many characters a read of `size` bytes sends: records of 16 bytes
// ("S113", address, data, checksum, CR LF: 44 characters), the last one
// shorter, then the S9 line.
int readLength(int size)
{
    const int full = size / 16;
    const int rest = size % 16;
    return full * 44 + (rest ? 12 + 2 * rest : 0) + 12;
}

// The data of a read's answer from `from` to `to`, checking every record:
// S1 with at most 16 bytes, its count, its checksum, addresses following on
// from `from` and ending at `to`, CR LF, then exactly "S9030000FC" CR LF.
// An empty string in `error` when all is right.
QByteArray readData(const QByteArray &text, quint16 from, quint16 to, QString *error)
{
    QByteArray data;
    QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 2 || !lines.last().isEmpty() || lines.at(lines.size() - 2) != "S9030000FC\r") {
        *error = QStringLiteral("no S9030000FC CR LF at the end");
        return {};
    }
    lines.resize(lines.size() - 2);
    quint32 next = from;
    for (const QByteArray &line : lines) {
        const QByteArray bytes = QByteArray::fromHex(line.mid(2, line.size() - 3));
        quint8 sum = 0;
        for (const char c : bytes)
            sum = quint8(sum + quint8(c));
        const quint32 address = bytes.size() >= 3 ? (quint8(bytes.at(1)) << 8 | quint8(bytes.at(2))) : 0;
        if (!line.startsWith("S1") || !line.endsWith('\r') || line.size() % 2 != 1 || line.mid(2).toUpper() != line.mid(2)
            || bytes.size() < 4 || quint8(bytes.at(0)) != bytes.size() - 1 || bytes.size() > 16 + 4 || sum != 0xFF
            || address != next) {
            *error = QStringLiteral("bad record after $%1: %2").arg(next, 4, 16, QChar('0')).arg(QString::fromLatin1(line));
            return {};
        }
        data += bytes.mid(3, bytes.size() - 4);
        next += quint32(bytes.size() - 4);
    }
    if (next != quint32(to) + 1)
        *error = QStringLiteral("the records end before $%1, not at $%2").arg(next, 4, 16, QChar('0')).arg(to, 4, 16, QChar('0'));
    return data;
}

QByteArray hex16(quint16 value)
{
    return QByteArray::number(value, 16).rightJustified(4, '0').toUpper();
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
    void notSRecordText_data();
    void notSRecordText();
    void toleratedText_data();
    void toleratedText();
    void readBack_data();
    void readBack();
    void readStopped();
    void go_data();
    void go();
    void commandRefused_data();
    void commandRefused();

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
    QTest::newRow("onto the stack's last byte") << s1(0x01ED, pattern(4, 7)) << 4 << 7;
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
    for (int offset = 0; offset < 0x40; offset += recordSize)
        file.records << s1(quint16(0x03C0 + offset), pattern(recordSize, offset + recordSize));
    for (int offset = 0; offset < 0x80; offset += recordSize)
        file.records << s1(quint16(0x9000 + offset), pattern(recordSize, offset + 1 + recordSize));

    BootedChip &chip = *this->chip(Variant::F1);
    QCOMPARE(chip.command('L', file.text(), false), file.text());
    QCOMPARE(chip.differences(file.data()), QString());
    QCOMPARE(chip.snapshot().overruns, quint64(0));
    QCOMPARE(chip.command('V', file.text()), file.text());
}

void TestFirmware::notSRecordText_data()
{
    QTest::addColumn<Variant>("variant");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("answers");
    QTest::addColumn<bool>("recovers");  // the good record after the bad text is loaded

    const QByteArray a = s1(0x8800, pattern(8, 0x61)).text() + "\r\n";
    const QByteArray b = s1(0x8810, pattern(8, 0x62)).text() + "\r\n";
    const QByteArray end = SRecord {9, 0, {}}.text() + "\r\n";
    const auto row = [&](const char *name, Variant variant, const QByteArray &bad, const QByteArray &after = {}) {
        QTest::newRow(name) << variant << a + bad + after + b + end << a + refusedText(bad) + after + b + end << true;
    };
    const QByteArray intelHex = ":04880000010203046A\r\n";
    row("E9, Intel HEX data line", Variant::E9, intelHex);
    row("F1, Intel HEX data line", Variant::F1, intelHex);
    row("E9, Intel HEX end line", Variant::E9, ":00000001FF\r\n");
    row("E9, stray text", Variant::E9, "hello, board\r\n");
    row("F1, a command letter at a line's start", Variant::F1, "L\n");
    // The rest of a line after a record.
    QTest::newRow("E9, text after a record's checksum")
        << Variant::E9 << a.chopped(2) + "  ; main\r\n" + b + end << a.chopped(2) + refusedText("  ; main\r\n") + b + end << true;
    // After the end record nothing more is loaded: a record there fails.
    QTest::newRow("E9, a record after the end record")
        << Variant::E9 << a + end + b << a + end + refusedText(b) << false;
}

// Text inside a load or verify that is not S-record text is answered '?',
// character by character, so the host's Send and Verify both fail; the
// loader goes on with the next record.
void TestFirmware::notSRecordText()
{
    QFETCH(Variant, variant);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, answers);
    QFETCH(bool, recovers);
    BootedChip &chip = *this->chip(variant);
    QCOMPARE(chip.command('L', text), answers);
    QCOMPARE(chip.peek(0x8800, 8).toHex(), pattern(8, 0x61).toHex());
    if (recovers)
        QCOMPARE(chip.peek(0x8810, 8).toHex(), pattern(8, 0x62).toHex());
    QCOMPARE(chip.command('V', text), answers);
}

void TestFirmware::toleratedText_data()
{
    QTest::addColumn<Variant>("variant");
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<QByteArray>("tail");  // after the end record
    QTest::newRow("E9, blank lines, CR LF, Ctrl+Z") << Variant::E9 << QByteArray("\r\n") << QByteArray("\x1A");
    QTest::newRow("F1, blank lines, LF, Ctrl+Z after a blank line") << Variant::F1 << QByteArray("\n") << QByteArray("\n\x1A");
    QTest::newRow("E9, blank lines, CR") << Variant::E9 << QByteArray("\r") << QByteArray();
    QTest::newRow("F1, Ctrl+Z right after the end record's checksum") << Variant::F1 << QByteArray() << QByteArray("\x1A");
}

// Blank lines between the records and the DOS end-of-file mark that old
// assemblers append are echoed, not refused: the file loads and verifies.
void TestFirmware::toleratedText()
{
    QFETCH(Variant, variant);
    QFETCH(QByteArray, lineEnd);
    QFETCH(QByteArray, tail);
    const SRecord a = s1(0x8900, pattern(16, 0x71));
    const SRecord b = s1(0x8910, pattern(16, 0x72));
    const QByteArray end = SRecord {9, 0, {}}.text();
    QByteArray text;
    if (lineEnd.isEmpty())
        text = a.text() + "\r\n" + b.text() + "\r\n" + end + tail;
    else
        text = lineEnd + a.text() + lineEnd + lineEnd + lineEnd + b.text() + lineEnd + lineEnd + end + lineEnd + tail;

    BootedChip &chip = *this->chip(variant);
    QCOMPARE(chip.command('L', text), text);
    QCOMPARE(chip.differences(SFile {{a, b}}.data()), QString());
    QCOMPARE(chip.command('V', text), text);
}

void TestFirmware::readBack_data()
{
    QTest::addColumn<quint16>("from");
    QTest::addColumn<quint16>("to");
    QTest::addColumn<QByteArray>("file");   // loaded first
    QTest::addColumn<quint16>("knownAt");
    QTest::addColumn<QByteArray>("known");  // what the read must give there
    QTest::addColumn<bool>("stable");       // the whole read equals memory as the chip holds it

    const auto records = [](quint16 address, const QByteArray &data) {
        QList<SRecord> out;
        for (int offset = 0; offset < data.size(); offset += 16)
            out << s1(quint16(address + offset), data.mid(offset, 16));
        return out;
    };
    const auto load = [&](quint16 address, const QByteArray &data) { return SFile {records(address, data)}.text(); };
    const QByteArray ram = pattern(96, 0x81);
    QTest::newRow("the RAM left free") << quint16(0x03A0) << quint16(0x03FF) << load(0x03A0, ram) << quint16(0x03A0) << ram << true;
    const QByteArray eeprom = pattern(32, 0x82);
    QTest::newRow("EEPROM, up to $FFFF") << quint16(0xFE00) << quint16(0xFFFF) << SFile {records(0xFE00, pattern(16, 0x83)) + records(0xFFE0, eeprom)}.text()
                                        << quint16(0xFFE0) << eeprom << true;
    const QByteArray external = pattern(40, 0x84);
    QTest::newRow("external memory, a short last record") << quint16(0x8A00) << quint16(0x8A27) << load(0x8A00, external)
                                                          << quint16(0x8A00) << external << true;
    QTest::newRow("one byte") << quint16(0x8A05) << quint16(0x8A05) << QByteArray() << quint16(0x8A05) << external.mid(5, 1) << true;
    // The loader itself, while it runs: its code after the variables is
    // the image's.
    QTest::newRow("all the RAM, loader included") << quint16(0x0000) << quint16(0x03FF) << QByteArray() << quint16(0x0014)
                                                  << readImage(Variant::F1).mid(1 + 0x14, 0x100 - 0x14) << false;
    // BAUD as the loader set it: 9600 baud from an 8 MHz crystal.
    QTest::newRow("the register block") << quint16(0x1000) << quint16(0x105F) << QByteArray() << quint16(0x102B) << QByteArray("\x30")
                                        << false;
}

// R sends the range back as S1 records of 16 bytes with right checksums
// and an S9 record; what they hold is what was loaded.
void TestFirmware::readBack()
{
    QFETCH(quint16, from);
    QFETCH(quint16, to);
    QFETCH(QByteArray, file);
    QFETCH(quint16, knownAt);
    QFETCH(QByteArray, known);
    QFETCH(bool, stable);
    BootedChip &chip = *this->chip(Variant::F1);
    if (!file.isEmpty())
        QCOMPARE(chip.command('L', file), file);

    const QByteArray range = hex16(from) + hex16(to);
    QCOMPARE(chip.command('R', range), range);
    const QByteArray records = chip.receive(readLength(to - from + 1));
    QString error;
    const QByteArray data = readData(records, from, to, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(data.mid(knownAt - from, known.size()).toHex(), known.toHex());
    if (stable)
        QCOMPARE(data.toHex(), chip.peek(from, to - from + 1).toHex());
    // Back at the command level.
    const QByteArray check = SFile {{s1(0x8A40, pattern(4, 0x85))}}.text();
    QCOMPARE(chip.command('L', check), check);
}

// All 64 KB may be read. A host that gives a long read up sends a CR: the
// loader ends the read after the record it is sending, answers the CR and
// takes the next command.
void TestFirmware::readStopped()
{
    BootedChip &chip = *this->chip(Variant::F1);
    QCOMPARE(chip.command('R', "0000ffff"), QByteArray("0000ffff"));
    QByteArray received = chip.receive(44);
    QVERIFY(received.startsWith("S1130000"));
    QVERIFY(chip.send("\r"));
    // Every record starts with 'S': a CR right after a record's LF is the
    // answer to the host's.
    while (!received.endsWith("\n\r")) {
        const QByteArray next = chip.receive(1);
        QVERIFY2(!next.isEmpty(), received.right(60).constData());
        received += next;
    }
    received.chop(1);
    QVERIFY2(received.size() < 4096 * 44, "the read did not stop");
    QString error;
    readData(received + "S9030000FC\r\n", 0x0000, quint16(received.size() / 44 * 16 - 1), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QByteArray check = SFile {{s1(0x8A50, pattern(4, 0x86))}}.text();
    QCOMPARE(chip.exchange("L" + check), "L" + check);
}

void TestFirmware::go_data()
{
    QTest::addColumn<quint16>("address");
    QTest::addColumn<char>("output");
    QTest::newRow("in RAM") << quint16(0x03A0) << 'R';
    QTest::newRow("in EEPROM") << quint16(0xFE80) << 'E';
}

// G calls a program, here one that sends a character over the SCI and
// returns; the loader then takes commands again.
void TestFirmware::go()
{
    QFETCH(quint16, address);
    QFETCH(char, output);
    const QByteArray program = QByteArray::fromHex("86")    // LDAA #output
        + output
        + QByteArray::fromHex("7D102E"                      // 1: TST SCSR
                              "2AFB"                        //    BPL 1b (TDRE clear)
                              "B7102F"                      //    STAA SCDR
                              "39");                        //    RTS
    const QByteArray file = SFile {{s1(address, program)}}.text();
    BootedChip &chip = *this->chip(Variant::F1);
    QCOMPARE(chip.command('L', file), file);
    QCOMPARE(chip.command('G', hex16(address).toLower()), hex16(address).toLower());
    QCOMPARE(chip.receive(1), QByteArray(1, output));
    QCOMPARE(chip.command('V', file), file);
}

void TestFirmware::commandRefused_data()
{
    QTest::addColumn<Variant>("variant");
    QTest::addColumn<QByteArray>("sent");  // after the CR
    QTest::addColumn<QByteArray>("answers");
    QTest::newRow("F1 read, last address below the first") << Variant::F1 << QByteArray("R040003FF") << QByteArray("R040003F?");
    QTest::newRow("F1 read, not a hex digit") << Variant::F1 << QByteArray("r04X") << QByteArray("r04?");
    QTest::newRow("F1 go, not a hex digit") << Variant::F1 << QByteArray("GB6 ") << QByteArray("GB6?");
    QTest::newRow("E9 has no read") << Variant::E9 << QByteArray("r") << QByteArray("?");
    QTest::newRow("E9 has no go") << Variant::E9 << QByteArray("G") << QByteArray("?");
}

// A refused command sends nothing more: the next command gets its answers
// at once, not records or a program's output.
void TestFirmware::commandRefused()
{
    QFETCH(Variant, variant);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, answers);
    BootedChip &chip = *this->chip(variant);
    QCOMPARE(chip.exchange("\r" + sent).mid(1), answers);
    const QByteArray check = SFile {{s1(0x8B00, pattern(4, 0x91))}}.text();
    QCOMPARE(chip.command('V', check).size(), check.size());
    QCOMPARE(chip.command('L', check), check);
}


QTEST_GUILESS_MAIN(TestFirmware)
#include "tst_firmware.moc"
