#include "loading/srecord.h"

namespace SRecord {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

QString hexByte(quint8 byte)
{
    return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
}

// Address bytes of each record type; 0 for a type that does not exist.
int addressBytes(int type)
{
    switch (type) {
    case 0: case 1: case 5: case 9: return 2;
    case 2: case 8: return 3;
    case 3: case 7: return 4;
    }
    return 0;
}

QByteArray withChecksum(char type, const QByteArray &body)
{
    quint8 sum = 0;
    for (const char byte : body)
        sum += quint8(byte);
    QByteArray record = QByteArray("S") + type;
    record += (body + char(~sum)).toHex().toUpper();
    return record;
}

} // namespace

std::optional<Record> parse(const QByteArray &line, QString *why, int *column)
{
    const auto fail = [&](int at, const QString &reason) -> std::optional<Record> {
        if (why)
            *why = reason;
        if (column)
            *column = at;
        return std::nullopt;
    };
    if (!line.startsWith('S'))
        return fail(1, QStringLiteral("it is not an S-record (those start with \"S\")"));
    const int type = line.size() > 1 ? hexValue(line.at(1)) : -1;
    if (type < 0 || type > 9 || addressBytes(type) == 0)
        return fail(2, QStringLiteral("it is not an S-record: \"S%1\" is no record type")
                           .arg(QString::fromLatin1(line.mid(1, 1))));
    QByteArray bytes;
    for (qsizetype i = 2; i + 1 < line.size(); i += 2) {
        const int high = hexValue(line.at(i));
        const int low = hexValue(line.at(i + 1));
        if (high < 0 || low < 0)
            return fail(int(high < 0 ? i : i + 1) + 1,
                        QStringLiteral("\"%1\" is not a hex digit")
                            .arg(QString::fromLatin1(line.mid(high < 0 ? i : i + 1, 1))));
        bytes += char(high * 16 + low);
    }
    if (line.size() % 2 != 0)
        return fail(int(line.size()), QStringLiteral("it has an odd number of hex digits"));
    const int addressSize = addressBytes(type);
    if (bytes.isEmpty() || quint8(bytes.at(0)) != bytes.size() - 1)
        return fail(3, QStringLiteral("its count does not match its length"));
    if (bytes.size() < 2 + addressSize)
        return fail(3, QStringLiteral("it is too short for an S%1 record").arg(type));
    quint8 sum = 0;
    for (qsizetype i = 0; i + 1 < bytes.size(); ++i)
        sum += quint8(bytes.at(i));
    if (quint8(~sum) != quint8(bytes.back()))
        return fail(int(line.size()) - 1, QStringLiteral("its checksum is %1, the record's bytes give %2")
                                              .arg(hexByte(quint8(bytes.back())), hexByte(quint8(~sum))));
    Record record;
    record.type = type;
    for (int i = 0; i < addressSize; ++i)
        record.address = (record.address << 8) | quint8(bytes.at(1 + i));
    record.data = bytes.mid(1 + addressSize, bytes.size() - 2 - addressSize);
    return record;
}

QByteArray s1(quint16 address, const QByteArray &data)
{
    QByteArray body;
    body += char(data.size() + 3);
    body += char(address >> 8);
    body += char(address & 0xFF);
    body += data;
    return withChecksum('1', body);
}

QByteArray s9()
{
    return withChecksum('9', QByteArray("\x03\x00\x00", 3));
}

QByteArray file(quint16 address, const QByteArray &data, int perRecord)
{
    QByteArray text;
    for (qsizetype at = 0; at < data.size(); at += perRecord)
        text += s1(quint16(address + at), data.mid(at, perRecord)) + "\r\n";
    return text + s9() + "\r\n";
}

} // namespace SRecord
