#pragma once

#include "loading/stepfailure.h"
#include "serial/flowcontrol.h"
#include "serial/linesettings.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <chrono>

// What the loading engine is asked to do and what it reports back.

enum class Step {
    Initialise, // stream the boot image at 1200 baud (or bootSpeed) into the chip's bootstrap mode
    Send,       // "L": the file, each byte paced by the target's echo
    Verify,     // "V": the file again, every echo compared with the byte sent
    ResetLine,  // open the port with the user's settings once, and close it again
};

enum class Outcome {
    Complete,  // "Send Complete", "Verify Passed", "Initalisation complete"
    NoFile,    // no file was selected: nothing was done
    Cancelled, // the user cancelled (or the program is ending)
    Failed,    // a differing or refused echo, silence, or something else kept the step from its end
};

struct Job
{
    QList<Step> steps;       // run one after the other, whatever each one's outcome

    QString portLabel;       // the port as the user knows it: "Com1"
    QString device;          // its device, "" when none stands behind it
    LineSettings line;       // the user's line settings
    FlowControl flow = FlowControl::None;

    QString filePath;        // the file to send and verify; "" when none is selected
    bool ramOnly = false;    // send without waiting for each byte's echo (Verify still compares)
    // How long one echo of Send or Verify may take; zero waits without a
    // limit (the window, whose user has Cancel). Silence beyond it fails
    // the step.
    std::chrono::milliseconds echoTimeout {0};

    QString cpu;             // chooses the boot image, e.g. "HC11F1"
    QString bootImageFolder; // where the boot image for the CPU is looked up
    QString bootImage;       // a boot image file to send instead, "" for the lookup
    qint32 bootSpeed = 1200; // Initialise's speed; others must be one the CPU's boot ROM knows (BootRomSpeed)
};

// What one step did.
struct StepReport
{
    Step step = Step::Send;
    Outcome outcome = Outcome::Complete;
    QString message;         // the text for the message line, e.g. "Send Complete"
    qint64 bytes = 0;        // bytes of the file or image handed to the line
    qint64 total = 0;        // bytes the file or image holds
    qint64 elapsedMs = 0;
    // Why the step failed (or was refused a file); for a Send or Verify
    // that ran to the end of a file, the first differing or refused echo.
    // Kind::None when it completed or was cancelled.
    StepFailure failure;
};

struct JobReport
{
    QList<StepReport> steps;
};

Q_DECLARE_METATYPE(Job)
Q_DECLARE_METATYPE(StepReport)
Q_DECLARE_METATYPE(JobReport)
