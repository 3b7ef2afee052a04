#pragma once

#include "cli/exitstatus.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The program file as it goes to the board: S-record text the loader takes.
// An S-record file is checked and goes as it is; an Intel HEX file or a
// plain binary is turned into S1 records here, on the host, and the result
// checked in the same way. Every refusal names the file's line, before
// anything touches the line.
namespace ProgramFile {

enum class Format {
    SRecord,  // Motorola S-records, sent as they are
    IntelHex, // converted to S1 records
    Binary,   // --binary-at: converted to S1 records from that address
    Raw,      // --raw: sent as it is, unchecked
};

QString formatName(Format format);

struct Prepared
{
    Format format = Format::SRecord;
    QByteArray text;        // what is sent and verified
    // For a converted file, the line of the original each line of `text`
    // came from (1-based; 0 for the added end record). Empty when `text`
    // is the file itself.
    QList<int> sourceLines;
};

struct Refusal
{
    ExitStatus status = ExitStatus::Usage;
    QString message;
};

struct Options
{
    bool raw = false;
    std::optional<quint16> binaryAt;
};

// Reads and checks (or converts) the file; its bytes are `bytes`, its name
// for messages `shown`. The result, or why it is refused.
std::optional<Prepared> prepare(const QByteArray &bytes, const QString &shown, const Options &options,
                                Refusal *refusal);

// Whether S-record text is what the loader takes: an S1 record at least;
// S0, S1, S5 and S9 (S7, S8) records only; right checksums; blank lines and
// a trailing Ctrl+Z allowed. "" when it is, else why not, naming the line.
QString checkSRecords(const QByteArray &text, const QString &shown, const QList<int> &sourceLines = {});

} // namespace ProgramFile
