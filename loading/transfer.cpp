#include "loading/transfer.h"

#include "loading/echowait.h"
#include "loading/fileimage.h"
#include "loading/inputdiscarder.h"
#include "loading/loadercontext.h"
#include "loading/progressmeter.h"
#include "app/messageboxes.h"
#include "mainwin/dirlist.h"
#include "mainwin/filelist.h"
#include "mainwin/windowstate.h"
#include "serial/commcontrol.h"
#include "serial/varnelport.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {

constexpr char CarriageReturn = 13;

// After a Cancel that ended an unanswered wait, the last byte still goes
// out; its answer (and the one still owed) gets this long before the
// target is taken to be silent.
constexpr int SilentTargetGraceMs = 1000;

// The RAM-only loop serves the window whenever this much output is still
// waiting for the driver, i.e. when the driver's buffer is full, and goes on
// once the driver has taken all but the low mark. Going on at the first free
// byte would cost a pass of the event loop for every byte.
constexpr qint64 FullOutputBuffer = 4096;
constexpr qint64 OutputLowMark = 1024;

} // namespace

Transfer::Transfer(LoaderContext &context, Kind kind)
    : m_context(context)
    , m_kind(kind)
{
}

QString Transfer::message(Outcome outcome) const
{
    const bool send = m_kind == Kind::Send;
    switch (outcome) {
    case Outcome::Normal: return send ? QStringLiteral("Send Complete") : QStringLiteral("Verify Passed");
    case Outcome::Cancel: return send ? QStringLiteral("Send Cancelled") : QStringLiteral("Verify Cancelled");
    case Outcome::Fail: return send ? QStringLiteral("Send Failed") : QStringLiteral("Verify Failed");
    case Outcome::NoFile: return QStringLiteral("You MUST select a file first");
    }
    return {};
}

void Transfer::run()
{
    LoaderContext &c = m_context;
    c.setBusy(true);
    c.cmdExit->setText(QStringLiteral("Cancel"));
    c.Label1->setText(m_kind == Kind::Send ? QStringLiteral("Send underway") : QStringLiteral("Verify underway"));

    Outcome outcome = Outcome::Normal;
    const QString fileName = c.filList->FileName();
    if (fileName.isEmpty()) {
        outcome = Outcome::NoFile;
    } else {
        QString error;
        const QByteArray image = FileImage::read(QDir(c.dirList->Path()).filePath(fileName), &error);
        if (image.isEmpty()) {
            MessageBoxes::warning(error);
            outcome = Outcome::Fail;
        } else if (!c.port.OpenPort()) {
            outcome = Outcome::Fail;
        } else {
            c.port.ShowStatus();
            outcome = sendFile(image);
            c.port.ClosePort();
        }
    }

    c.ProgressBar1->setValue(c.ProgressBar1->minimum());
    c.setBusy(false);
    c.cmdExit->setText(QStringLiteral("E&xit"));
    c.port.ShowStatus();
    c.Inithc11->setEnabled(true);
    c.Label1->setText(message(outcome));
    if (c.RamOnly->isChecked())
        InputDiscarder::dropPendingInput();
}

bool Transfer::awaitCommandEcho(Outcome &outcome)
{
    switch (EchoWait(m_context).wait()) {
    case EchoWait::Result::Echo:
        return true;
    case EchoWait::Result::LineLost:
        reportLostLine();
        outcome = Outcome::Fail;
        return false;
    default:
        outcome = Outcome::Cancel;
        return false;
    }
}

void Transfer::reportLostLine()
{
    const QString why = m_context.comm.lineFailure();
    MessageBoxes::warning(why.isEmpty() ? QStringLiteral("The serial port closed during the transfer.") : why);
}

Transfer::Outcome Transfer::sendFile(const QByteArray &image)
{
    LoaderContext &c = m_context;
    Outcome outcome = Outcome::Normal;
    const char letter = m_kind == Kind::Send ? 'L' : 'V';

    // Cancel counts from here, so a press during the command waits is not lost.
    c.state.TransferActive = true;
    for (const char command : {CarriageReturn, letter}) {
        if (const CommResult sent = c.comm.output(QByteArray(1, command)); !sent) {
            reportLostLine();
            return Outcome::Fail;
        }
        if (!awaitCommandEcho(outcome))
            return outcome;
    }

    const qsizetype n = image.size();
    ProgressMeter progress(c.ProgressBar1, n);
    c.state.TransferActive = true;

    // Verify always reads the echoes: RAM-only speeds up sending only.
    const bool awaitEchoes = m_kind == Kind::Verify || !c.RamOnly->isChecked();
    int owedAnswers = 0; // answers of waits that Cancel ended
    for (qsizetype i = 1; i <= n; ++i) {
        progress.show(i);
        const bool lastPass = !c.state.TransferActive;
        if (lastPass) {
            // The last byte still goes out after a cancel.
            outcome = Outcome::Cancel;
            i = n;
        }
        const char byte = image.at(i - 1);
        if (!c.comm.output(QByteArray(1, byte))) {
            reportLostLine();
            return Outcome::Fail;
        }
        if (!awaitEchoes) {
            if (c.comm.bytesToWrite() >= FullOutputBuffer) {
                while (c.comm.bytesToWrite() > OutputLowMark && c.comm.portOpen() && c.state.TransferActive)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
            if (!c.comm.portOpen()) {
                reportLostLine();
                return Outcome::Fail;
            }
            continue;
        }

        EchoWait echo(c);
        EchoWait::Result answered = EchoWait::Result::Echo;
        // After a Cancel nothing waits for ever: a Cancel pressed just as an
        // answer came in ends that wait with its answer, and a board that
        // falls silent then must not hold the last byte's wait open.
        const QDeadlineTimer deadline = owedAnswers > 0 || lastPass ? QDeadlineTimer(SilentTargetGraceMs)
                                                                    : QDeadlineTimer(QDeadlineTimer::Forever);
        for (int taken = 0; taken <= owedAnswers && answered == EchoWait::Result::Echo; ++taken)
            answered = echo.wait(deadline);
        switch (answered) {
        case EchoWait::Result::Echo:
            owedAnswers = 0;
            c.comm.outputAcknowledged();
            if (m_kind == Kind::Verify && c.state.LastEcho != QByteArray(1, byte))
                outcome = Outcome::Fail;
            break;
        case EchoWait::Result::LineLost:
            reportLostLine();
            return Outcome::Fail;
        case EchoWait::Result::Ending:
            return Outcome::Cancel;
        case EchoWait::Result::Cancelled:
        case EchoWait::Result::TimedOut:
            // Nothing came back for this byte: the loop's next pass sees the
            // cancel and sends the last byte; its answer comes after this one.
            ++owedAnswers;
            if (lastPass)
                return Outcome::Cancel;
            break;
        }
    }
    return outcome;
}
