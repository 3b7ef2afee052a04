#pragma once

#include "loading/job.h"

#include <QByteArray>

class LineSession;
class StepContext;

// Initialise: streams the boot image for the CPU variant at 1200 baud (or
// the job's boot speed, with that speed's sign as the image's first byte)
// into the 68HC11 waiting in its bootstrap mode, then puts the user's speed
// back.
// The boot ROM echoes every byte it stores (all but the leading $FF, which
// only sets its speed, up to a full RAM): those answers are read as the
// image streams, and the image stops at the first wrong echo, or when the
// board stops echoing, and is reported as failed.
class Initialisation
{
public:
    Initialisation(StepContext &context, const Job &job);

    StepReport run();

    static constexpr qint32 BootSpeed = 1200;
    static QString runningMessage() { return QStringLiteral("Initalising, Please Wait"); }

    // With bytes still owed, how long the board may stay silent before it is
    // taken to have stopped answering.
    static constexpr int EchoSilenceMs = 2000;

    // How far the image may run ahead of the boot ROM's echoes: about half
    // a second of the line at 1200 baud. Enough to keep the line busy through
    // a stall of the host (a pause of four character times would start a
    // half-loaded program), little enough that a wrong or missing echo
    // stops the image at once instead of after the whole of it.
    static constexpr qsizetype EchoLead = 64;

    // After the last echo the boot ROM ends the download once the line has
    // been idle for four character times (33 ms at 1200 baud), then starts
    // the loader, which sets up its line: a command sent sooner would be
    // lost. Initialise ends only after this long.
    static constexpr int BootSettleMs = 250;

private:
    enum class Streamed { Echoed, Silent, Garbled, LineLost, Ending };

    bool initialise();
    // Puts the sign for the job's boot speed first in the image; false, with
    // the failure, when the CPU's boot ROM has no such speed.
    bool chooseSpeed(QByteArray &image);
    Streamed stream(const QByteArray &image);
    void settle();
    StepFailure echoProblem(Streamed streamed, const QByteArray &image) const;
    // The echoes the boot ROM of the job's CPU owes for an image of n bytes.
    qsizetype owedFor(qsizetype n) const;

    StepContext &m_context;
    const Job &m_job;
    StepReport m_report;
    QByteArray m_echoes;
    qsizetype m_firstWrongEcho = -1;
};
