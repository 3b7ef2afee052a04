#pragma once

#include <QByteArray>
#include <QString>

// Why a step did not complete, as data: a front end shows it and sorts it
// (an exit status, a warning box) without reading the file again.
struct StepFailure
{
    enum class Kind {
        None,
        NoFile,          // no file was selected
        Unreadable,      // the file or the boot image cannot be read (missing, empty, too large...)
        NoBootImage,     // the CPU variant has no boot image
        PortUnavailable, // the port could not be opened
        LineLost,        // the line stopped working, or its output could not all leave
        Difference,      // an echo differed from the byte sent
        Refused,         // the loader answered '?': it refused the record
        Timeout,         // the board did not answer within the job's echo timeout
        BootSilent,      // the boot ROM answered none of the image
        BootStopped,     // the boot ROM stopped answering partway through the image
        BootWrongEcho,   // the boot ROM echoed a byte of the image wrongly
    };

    Kind kind = Kind::None;
    QString file;        // the file or boot image concerned, "" for none
    qint64 offset = -1;  // the byte's offset in the file, from 0; -1 for a command's answer
    int line = 0;        // its line in the file, from 1; 0 for none
    int column = 0;      // its column in that line, from 1
    int sent = -1;       // the byte sent, 0-255; -1 for none
    int answer = -1;     // the board's answer, 0-255; -1 for none (silence)
    QString description; // what the user was told: the step's warning

    explicit operator bool() const { return kind != Kind::None; }
    // The board answered a byte of the file with another character.
    bool isDifference() const { return kind == Kind::Difference || kind == Kind::Refused; }

    // A failure at byte `offset` of `image` (the bytes of `file`), with its
    // line and column worked out. Line ends may be CR LF, LF or CR.
    static StepFailure at(Kind kind, const QString &file, const QByteArray &image, qint64 offset);

    // A character for a message: 'A' ($41), or $0D for one that does not print.
    static QString character(int byte);
};
