#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Motorola S-records as the 68HC11 loader takes them: one record a line,
// "S", a type digit, then hex pairs: the count (address, data and checksum
// bytes), the address, the data and the checksum, the ones' complement of
// the sum of every byte before it. Hex digits may be lowercase.
namespace SRecord {

struct Record
{
    int type = 1;           // the digit after the "S"
    quint32 address = 0;
    QByteArray data;
};

// A line of text (without its line end) read as one record, or nullopt and
// why not (`column`: the 1-based character where the line goes wrong).
std::optional<Record> parse(const QByteArray &line, QString *why = nullptr, int *column = nullptr);

// One S1 record line, without a line end.
QByteArray s1(quint16 address, const QByteArray &data);
// The S9 end record (start address 0).
QByteArray s9();

// `data` from `address` on as S1 records of at most `perRecord` data bytes,
// each line ended by CR LF, then the S9 record. The data must end within
// 64 KB.
QByteArray file(quint16 address, const QByteArray &data, int perRecord = 16);

} // namespace SRecord
