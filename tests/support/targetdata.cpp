#include "tests/support/targetdata.h"

QByteArray toBytes(const std::vector<std::uint8_t> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

QByteArray receivedIn(const hc11sim::Target &target, hc11sim::Phase phase)
{
    QByteArray bytes;
    for (const hc11sim::ReceivedByte &b : target.received())
        if (b.phase == phase)
            bytes.append(char(b.value));
    return bytes;
}

QByteArray patternBytes(int length)
{
    QByteArray bytes;
    bytes.reserve(length);
    for (int i = 0; i < length; ++i)
        bytes.append(char((i * 7 + 3) & 0xFF));
    return bytes;
}

QByteArray sRecordFile(const QByteArray &data, int address)
{
    const auto record = [](char type, int addr, const QByteArray &bytes) {
        QByteArray body;
        body.append(char(bytes.size() + 3));
        body.append(char(addr >> 8));
        body.append(char(addr & 0xFF));
        body.append(bytes);
        int sum = 0;
        for (const char c : std::as_const(body))
            sum += quint8(c);
        body.append(char(~sum & 0xFF));
        return QByteArray("S") + type + body.toHex().toUpper() + "\r\n";
    };
    QByteArray file;
    for (qsizetype at = 0; at < data.size(); at += 16)
        file += record('1', int(address + at), data.mid(at, 16));
    file += record('9', address, {});
    return file;
}
