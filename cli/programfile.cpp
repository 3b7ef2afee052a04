#include "cli/programfile.h"

#include "loading/srecord.h"

namespace ProgramFile {

namespace {

constexpr char CtrlZ = 0x1A; // the DOS end-of-file mark old assemblers append
constexpr int BytesPerRecord = 16; // fits the smallest loader's record buffer (32 bytes)
constexpr quint32 AddressSpace = 0x10000;

// The file's lines without their ends (CR LF, LF or CR), a trailing Ctrl+Z
// left out.
QList<QByteArray> linesOf(QByteArray text)
{
    while (text.endsWith(CtrlZ))
        text.chop(1);
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

bool isBlank(const QByteArray &line)
{
    return line.trimmed().isEmpty();
}

QString where(const QString &shown, int line)
{
    return QStringLiteral("%1, line %2").arg(shown).arg(line);
}

std::optional<Prepared> refuse(Refusal *refusal, const QString &message)
{
    if (refusal)
        *refusal = Refusal {ExitStatus::Usage, message};
    return std::nullopt;
}

// Data at addresses, in the order the file gives it, as S1 text. Each
// address run is cut into records of at most BytesPerRecord bytes.
struct Chunk
{
    quint32 address;
    QByteArray data;
    int sourceLine;
};

Prepared toSRecords(Format format, const QList<Chunk> &chunks)
{
    Prepared prepared;
    prepared.format = format;
    for (const Chunk &chunk : chunks) {
        for (qsizetype at = 0; at < chunk.data.size(); at += BytesPerRecord) {
            prepared.text += SRecord::s1(quint16(chunk.address + at), chunk.data.mid(at, BytesPerRecord)) + "\r\n";
            prepared.sourceLines << chunk.sourceLine;
        }
    }
    prepared.text += SRecord::s9() + "\r\n";
    prepared.sourceLines << 0;
    return prepared;
}

std::optional<Prepared> fromIntelHex(const QByteArray &bytes, const QString &shown, Refusal *refusal)
{
    QList<Chunk> chunks;
    quint32 base = 0;
    bool ended = false;
    const QList<QByteArray> lines = linesOf(bytes);
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int number = i + 1;
        if (line.isEmpty())
            continue;
        if (ended)
            return refuse(refusal, QStringLiteral("%1: a record after the end-of-file record (01).").arg(where(shown, number)));
        if (!line.startsWith(':'))
            return refuse(refusal, QStringLiteral("%1: not an Intel HEX record (those start with \":\").")
                                       .arg(where(shown, number)));
        const QByteArray hex = line.mid(1);
        static const QByteArray digits("0123456789abcdefABCDEF");
        for (qsizetype c = 0; c < hex.size(); ++c)
            if (!digits.contains(hex.at(c)))
                return refuse(refusal, QStringLiteral("%1, column %2: \"%3\" is not a hex digit.")
                                           .arg(where(shown, number))
                                           .arg(c + 2)
                                           .arg(QChar::fromLatin1(hex.at(c))));
        const QByteArray record = QByteArray::fromHex(hex);
        if (hex.size() % 2 != 0 || record.size() < 5 || quint8(record.at(0)) != record.size() - 5)
            return refuse(refusal, QStringLiteral("%1: the record's length does not match its count.")
                                       .arg(where(shown, number)));
        quint8 sum = 0;
        for (const char byte : record)
            sum += quint8(byte);
        if (sum != 0)
            return refuse(refusal, QStringLiteral("%1: the checksum is wrong.").arg(where(shown, number)));
        const quint32 offset = (quint8(record.at(1)) << 8) | quint8(record.at(2));
        const QByteArray data = record.mid(4, record.size() - 5);
        switch (quint8(record.at(3))) {
        case 0x00: {
            const quint32 address = base + offset;
            if (address + quint32(data.size()) > AddressSpace)
                return refuse(refusal, QStringLiteral("%1: data at $%2, beyond the 68HC11's 64 KB.")
                                           .arg(where(shown, number))
                                           .arg(QString::number(address + data.size() - 1, 16).toUpper()));
            if (!data.isEmpty())
                chunks << Chunk {address, data, number};
            break;
        }
        case 0x01:
            ended = true;
            break;
        case 0x02: // extended segment address: paragraphs
        case 0x04: // extended linear address: the upper 16 bits
            if (data.size() != 2)
                return refuse(refusal, QStringLiteral("%1: an address record needs two data bytes.").arg(where(shown, number)));
            base = ((quint8(data.at(0)) << 8) | quint8(data.at(1))) << (record.at(3) == 0x02 ? 4 : 16);
            break;
        case 0x03: // start addresses: the 68HC11 takes its own from the reset vector
        case 0x05:
            break;
        default:
            return refuse(refusal, QStringLiteral("%1: record type %2 is not an Intel HEX record type.")
                                       .arg(where(shown, number))
                                       .arg(quint8(record.at(3)), 2, 16, QLatin1Char('0')));
        }
    }
    if (chunks.isEmpty())
        return refuse(refusal, QStringLiteral("%1 holds no data record (00): there is nothing to load.").arg(shown));
    return toSRecords(Format::IntelHex, chunks);
}

} // namespace

QString formatName(Format format)
{
    switch (format) {
    case Format::SRecord: return QStringLiteral("S-record");
    case Format::IntelHex: return QStringLiteral("Intel HEX");
    case Format::Binary: return QStringLiteral("binary");
    case Format::Raw: return QStringLiteral("raw");
    }
    return {};
}

QString checkSRecords(const QByteArray &text, const QString &shown, const QList<int> &sourceLines)
{
    const auto at = [&](int i) {
        return sourceLines.isEmpty() ? where(shown, i + 1)
                                     : QStringLiteral("%1 (S-record line %2 made from line %3)")
                                           .arg(shown)
                                           .arg(i + 1)
                                           .arg(sourceLines.value(i));
    };
    const QList<QByteArray> lines = linesOf(text);
    bool data = false;
    int endedAt = -1;
    for (int i = 0; i < lines.size(); ++i) {
        // Blanks after the checksum are outside the record: the loader echoes them.
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        if (endedAt >= 0)
            return QStringLiteral("%1: after the end record on line %2; the loader takes nothing after it.")
                .arg(at(i))
                .arg(endedAt + 1);
        QString why;
        int column = 0;
        const std::optional<SRecord::Record> record = SRecord::parse(line, &why, &column);
        if (!record)
            return QStringLiteral("%1, column %2: %3.").arg(at(i)).arg(column).arg(why);
        switch (record->type) {
        case 1:
            data = true;
            break;
        case 2:
        case 3:
            return QStringLiteral("%1: an S%2 record, whose address is beyond the 68HC11's 64 KB. "
                                  "Have the assembler write S1 records.")
                .arg(at(i))
                .arg(record->type);
        case 7:
        case 8:
        case 9:
            endedAt = i;
            break;
        default: // S0 header, S5 count: checked and skipped by the loader
            break;
        }
    }
    if (!data)
        return QStringLiteral("%1 holds no S1 record: there is nothing to load.").arg(shown);
    return {};
}

std::optional<Prepared> prepare(const QByteArray &bytes, const QString &shown, const Options &options,
                                Refusal *refusal)
{
    if (options.raw)
        return Prepared {Format::Raw, bytes, {}};
    if (options.binaryAt) {
        if (*options.binaryAt + quint32(bytes.size()) > AddressSpace)
            return refuse(refusal, QStringLiteral("%1 holds %2 bytes: from $%3 they run beyond the 68HC11's 64 KB.")
                                       .arg(shown)
                                       .arg(bytes.size())
                                       .arg(QString::number(*options.binaryAt, 16).toUpper()));
        return toSRecords(Format::Binary, {Chunk {*options.binaryAt, bytes, 0}});
    }
    // The first line that is not blank tells the format.
    QByteArray first;
    for (const QByteArray &line : linesOf(bytes))
        if (!isBlank(line)) {
            first = line.trimmed();
            break;
        }
    if (first.startsWith(':')) {
        std::optional<Prepared> converted = fromIntelHex(bytes, shown, refusal);
        if (!converted)
            return std::nullopt;
        if (const QString why = checkSRecords(converted->text, shown, converted->sourceLines); !why.isEmpty())
            return refuse(refusal, why);
        return converted;
    }
    if (const QString why = checkSRecords(bytes, shown); !why.isEmpty())
        return refuse(refusal, why + QStringLiteral(" The file must be S-record text (or Intel HEX, or a binary with "
                                                    "--binary-at); --raw sends any file unchecked."));
    return Prepared {Format::SRecord, bytes, {}};
}

} // namespace ProgramFile
