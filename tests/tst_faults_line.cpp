// Faults of the line and of the target, driven through the real window with
// the simulated target on a pseudo-terminal: targets that fall silent,
// answer wrongly, say more than asked or answer at a crawl; a device that
// goes away mid-transfer and comes back; ports that cannot be opened; line
// settings the device refuses. Each must end with a message that tells the
// truth, never hang, and leave the window usable.
#include "mainwin/statusbar.h"
#include "serial/portmap.h"
#include "mainwin/settingsdialog.h"
#include "tests/support/loaderfixture.h"
#include "tests/support/ordinaryrights.h"

#include <QCheckBox>
#include <QComboBox>
#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

using hc11sim::Phase;

Q_DECLARE_METATYPE(hc11sim::Options)

namespace {

const QString Properties = QStringLiteral("Properties");

QString statusText(MainWindow &window)
{
    return window.findChild<StatusBar *>(QStringLiteral("StatusBar1"))->simpleText();
}

QString runningMessage(const QString &operation)
{
    return operation == QLatin1String("Send") ? QStringLiteral("Send underway") : QStringLiteral("Verify underway");
}

const char *buttonFor(const QString &operation)
{
    return operation == QLatin1String("Send") ? "Send2hc11" : "Verhc11";
}

Phase phaseFor(const QString &operation)
{
    return operation == QLatin1String("Send") ? Phase::Load : Phase::Verify;
}

// Counts the repaints a widget gets. A repaint asked for while an operation
// waits for the target is only served if the wait lets window events run.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// What the window looked like while an operation waited.
struct SeenDuringWait
{
    bool seen = false;
    QString message;
    QString exitCaption;
    bool exitEnabled = false;
    bool sendEnabled = true;
};

} // namespace

class FaultsLineTest : public QObject
{
    Q_OBJECT

private slots:

    void cancelEndsEveryWait_data();
    void cancelEndsEveryWait();
    void misbehavingTargetGetsTheTruth_data();
    void misbehavingTargetGetsTheTruth();
    void deviceLostMidTransferAndBack_data();
    void deviceLostMidTransferAndBack();
    void portsThatCannotBeOpenedSendNothing_data();
    void portsThatCannotBeOpenedSendNothing();
    void refusedLineSettingsAreStoredAndMetAgain_data();
    void refusedLineSettingsAreStoredAndMetAgain();

private:
    static void expectWindowRestored(LoaderFixture &f)
    {
        for (const char *name : {"cmdSearch", "Inithc11", "Send2hc11", "Verhc11", "Autosend", "cmdExit"})
            QVERIFY2(f.button(name)->isEnabled(), name);
        QCOMPARE(f.button("cmdExit")->text(), QStringLiteral("E&xit"));
        QVERIFY(!f.window().isOnline());
        QVERIFY(!f.window().isOnline());
        QVERIFY2(statusText(f.window()).endsWith(QStringLiteral(" - (Offline)")), qPrintable(statusText(f.window())));
    }
    // Opens the settings dialog as the menu does and runs edit on it.
    static void withDialog(MainWindow &window, const std::function<void(SettingsDialog &)> &edit);
};

// ---- Cancel in every wait, with the window served meanwhile

void FaultsLineTest::cancelEndsEveryWait_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<hc11sim::Options>("target");
    QTest::addColumn<QString>("waitingFor"); // "carriage return", "command letter" or "byte"
    QTest::addColumn<int>("answeredBytes");  // file bytes answered before the target stops
    QTest::addColumn<bool>("closeWindow");   // the close box instead of Cancel

    hc11sim::Options off = answeringLoader();
    off.silentAfter = 0; // a board that is off or not in its loader
    hc11sim::Options deadAt5 = answeringLoader();
    deadAt5.silentAfter = 5; // a board that stops answering mid-file
    hc11sim::Options slow = answeringLoader();
    slow.paceBaud = 110; // answers at the pace of a 110 baud line
    slow.commandIdleGapMs = 1000; // longer than an answer takes

    QTest::newRow("silent from the start, Send") << "Send" << off << "carriage return" << 0 << false;
    QTest::newRow("silent from the start, Verify") << "Verify" << off << "carriage return" << 0 << false;
    QTest::newRow("silent from byte 5, Send") << "Send" << deadAt5 << "byte" << 5 << false;
    QTest::newRow("silent from byte 5, Verify") << "Verify" << deadAt5 << "byte" << 5 << false;
    QTest::newRow("110 baud pace, command letter") << "Send" << slow << "command letter" << 0 << false;
    QTest::newRow("110 baud pace, a byte") << "Send" << slow << "byte" << 2 << false;
    QTest::newRow("silent from the start, close box") << "Send" << off << "carriage return" << 0 << true;
    QTest::newRow("silent from byte 5, close box") << "Verify" << deadAt5 << "byte" << 5 << true;
}

void FaultsLineTest::cancelEndsEveryWait()
{
    QFETCH(QString, operation);
    QFETCH(hc11sim::Options, target);
    QFETCH(QString, waitingFor);
    QFETCH(int, answeredBytes);
    QFETCH(bool, closeWindow);
    LoaderFixture f(target);
    const QByteArray file = patternBytes(40);
    f.writeFile(QStringLiteral("prog.hex"), file);
    MainWindow &window = f.start();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    f.select(QStringLiteral("prog.hex"));
    const Phase filePhase = phaseFor(operation);

    // The moment the window is waiting for an answer that has not come.
    const auto waiting = [&] {
        if (waitingFor == QLatin1String("carriage return"))
            return f.receivedAll() == "\r";
        if (waitingFor == QLatin1String("command letter"))
            return f.receivedAll().size() == 2 && f.target().answersSent() == 1;
        // A file byte is out and its answer is not (yet) back.
        const qsizetype out = f.received(filePhase).size();
        return out > answeredBytes && f.target().answersSent() < std::size_t(out + 2);
    };
    auto *label = window.findChild<QLabel *>(QStringLiteral("Label1"));
    PaintCounter paints(label);
    SeenDuringWait seen;
    int paintsAsked = -1;
    // A guard against a wait that sleeps on after the press until some
    // unrelated event happens to wake the window (a timer of the toolkit,
    // the user moving the mouse). After the press the operation needs about
    // a second; the guard is ten times that, so only such a sleep trips it.
    bool wokenByGuard = false;
    const auto startGuard = [&] { QTimer::singleShot(10000, &window, [&] { wokenByGuard = true; }); };
    f.cancelWhen([&] {
        if (!waiting())
            return false;
        if (paintsAsked < 0) {
            paintsAsked = paints.paints;
            label->update();
            return false;
        }
        if (paints.paints == paintsAsked)
            return false;
        seen = {true, label->text(), f.button("cmdExit")->text(), f.button("cmdExit")->isEnabled(),
                f.button(buttonFor(operation))->isEnabled()};
        startGuard();
        if (closeWindow) {
            // Instead of Cancel: the close box, served by the same wait.
            QMetaObject::invokeMethod(&window, &QWidget::close, Qt::QueuedConnection);
            return false;
        }
        return true;
    });
    f.click(buttonFor(operation));
    QVERIFY2(!wokenByGuard, "the operation went on waiting after the press until something else woke it");

    QVERIFY2(seen.seen, "the window was not served and repainted while it waited");
    QCOMPARE(seen.message, runningMessage(operation));
    QCOMPARE(seen.exitCaption, QStringLiteral("Cancel"));
    QVERIFY(seen.exitEnabled);
    QVERIFY(!seen.sendEnabled);
    QVERIFY(f.boxes().warnings.isEmpty());

    if (closeWindow) {
        QVERIFY(window.isEnding());
        QVERIFY(!window.isVisible());
        QVERIFY(!window.isOnline());
        // Nothing more went out once the program was told to end.
        QVERIFY(f.receivedAll().mid(2).size() <= answeredBytes + 1);
        return;
    }
    QCOMPARE(f.message(), operation + QStringLiteral(" Cancelled"));
    expectWindowRestored(f);

    // What reached the target: nothing of the file when the press came
    // during a command wait (at most its last byte, should the answer have
    // crossed the press); else bytes 1 to k and then the last byte.
    QVERIFY(f.target().waitFor([&] { return f.target().phase() == Phase::WaitCr; }, 5000));
    const QByteArray sent = f.receivedAll().mid(2); // after the carriage return and the letter
    if (waitingFor == QLatin1String("carriage return")) {
        QCOMPARE(f.receivedAll(), QByteArray("\r"));
    } else if (waitingFor == QLatin1String("command letter")) {
        QVERIFY2(sent.isEmpty() || sent == file.right(1), sent.toHex().constData());
    } else {
        QVERIFY2(sent.size() >= answeredBytes + 2 && sent.size() < file.size(), sent.toHex().constData());
        QCOMPARE(sent.chopped(1), file.left(sent.size() - 1));
        QCOMPARE(sent.right(1), file.right(1));
        if (target.silentAfter)
            QCOMPARE(sent.size(), answeredBytes + 2);
    }
}

// ---- An answer that arrives between the wait's checks

// ---- Targets that answer, but not as asked

void FaultsLineTest::misbehavingTargetGetsTheTruth_data()
{
    QTest::addColumn<hc11sim::Options>("target");
    QTest::addColumn<QString>("lineSettings"); // the stored speed of the host's line, "" for the default
    QTest::addColumn<int>("fileSize");
    QTest::addColumn<QString>("verifyMessage");

    hc11sim::Options wrongAt3 = answeringLoader();
    wrongAt3.corruptEchoAt = 3;
    hc11sim::Options wrongLast = answeringLoader();
    wrongLast.corruptEchoAt = 30;
    hc11sim::Options chattyAfterCommand = answeringLoader();
    chattyAfterCommand.unsolicitedAfter = 0;
    hc11sim::Options chattyMidFile = answeringLoader();
    chattyMidFile.unsolicitedAfter = 7;
    chattyMidFile.unsolicitedText = "\r\nERR\r\n";
    hc11sim::Options slow = answeringLoader();
    slow.paceBaud = 110;
    slow.commandIdleGapMs = 1000;

    QTest::newRow("wrong character at byte 3") << wrongAt3 << "" << 30 << "Verify Failed";
    QTest::newRow("wrong character at the last byte") << wrongLast << "" << 30 << "Verify Failed";
    QTest::newRow("unasked characters after the command") << chattyAfterCommand << "" << 30 << "Verify Failed";
    QTest::newRow("unasked characters mid-file") << chattyMidFile << "" << 30 << "Verify Failed";
    QTest::newRow("110 baud pace on a 110 baud line") << slow << "110,n,8,1" << 4 << "Verify Passed";
}

void FaultsLineTest::misbehavingTargetGetsTheTruth()
{
    QFETCH(hc11sim::Options, target);
    QFETCH(QString, lineSettings);
    QFETCH(int, fileSize);
    QFETCH(QString, verifyMessage);
    LoaderFixture f(target);
    if (!lineSettings.isEmpty())
        f.home().setValue(Properties, QStringLiteral("Settings"), lineSettings);
    const QByteArray file = patternBytes(fileSize);
    f.writeFile(QStringLiteral("prog.hex"), file);
    f.start();
    f.select(QStringLiteral("prog.hex"));

    // Send compares too: an answer that is not the byte sent fails it,
    // though the target took every byte.
    f.click("Send2hc11");
    const bool fails = verifyMessage == QLatin1String("Verify Failed");
    QCOMPARE(f.message(), fails ? QStringLiteral("Send Failed") : QStringLiteral("Send Complete"));
    QVERIFY(f.target().waitFor([&] { return f.target().phase() == Phase::WaitCr; }, 5000));
    QCOMPARE(f.memory(), file);
    expectWindowRestored(f);

    // Verify must not pass what the target got wrong, nor be thrown by
    // characters left over from the send.
    f.click("Verhc11");
    QCOMPARE(f.message(), verifyMessage);
    QVERIFY(f.target().waitFor([&] { return f.target().commandLog().size() == 2; }, 5000));
    QCOMPARE(f.target().commandLog().back().bytes, std::size_t(file.size()));
    // Each failed step says where the first answer differed.
    QCOMPARE(f.boxes().warnings.size(), fails ? 2 : 0);
    for (const QString &warning : std::as_const(f.boxes().warnings))
        QVERIFY2(warning.contains(QStringLiteral(" of 30)")), qPrintable(warning));
    expectWindowRestored(f);

    if (!lineSettings.isEmpty()) {
        const int speed = lineSettings.section(QLatin1Char(','), 0, 0).toInt();
        for (const hc11sim::ReceivedByte &b : f.target().received())
            QCOMPARE(int(b.baud), speed);
    }
}

// ---- A device that goes away and comes back at the same path

void FaultsLineTest::deviceLostMidTransferAndBack_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("ramOnly");
    QTest::addColumn<int>("fileSize");

    QTest::newRow("Send") << "Send" << false << 3000;
    QTest::newRow("Verify") << "Verify" << false << 3000;
    // Unpaced, the host would hand a small file to the driver whole before
    // the target took byte 30; this one fills the driver's buffer.
    QTest::newRow("RAM-only Send") << "Send" << true << 200000;
}

void FaultsLineTest::deviceLostMidTransferAndBack()
{
    QFETCH(QString, operation);
    QFETCH(bool, ramOnly);
    QFETCH(int, fileSize);
    // Com1 names a stable link to the device, as /dev/serial/by-id does; the
    // link goes with the device and comes back with it.
    QTemporaryDir links;
    QVERIFY(links.isValid());
    hc11sim::Options options = answeringLoader();
    options.hangUpAt = 30;
    options.linkPath = QDir(links.path()).filePath(QStringLiteral("usb-HC11-if00")).toStdString();
    LoaderFixture f(options);
    const QString device = QString::fromStdString(options.linkPath);
    const QByteArray file = patternBytes(fileSize);
    f.writeFile(QStringLiteral("prog.hex"), file);
    MainWindow &window = f.start();
    f.select(QStringLiteral("prog.hex"));
    window.findChild<QCheckBox *>(QStringLiteral("RamOnly"))->setChecked(ramOnly);

    f.click(buttonFor(operation));
    QCOMPARE(f.message(), operation + QStringLiteral(" Failed"));
    QCOMPARE(f.boxes().warnings.size(), 1);
    const QString cause = f.boxes().warnings.first();
    QVERIFY2(cause.contains(QStringLiteral("Com1")) && cause.contains(device) && cause.contains(QStringLiteral("stopped working")),
             qPrintable(cause));
    QVERIFY(f.target().hungUp());
    QCOMPARE(f.received(phaseFor(operation)).size(), qsizetype(30)); // the adapter went with byte 30
    expectWindowRestored(f);

    // While it is unplugged, a press says so and sends nothing.
    f.click("Send2hc11");
    QCOMPARE(f.message(), QStringLiteral("Send Failed"));
    QCOMPARE(f.boxes().warnings.size(), 2);
    QVERIFY2(f.boxes().warnings.last().contains(device), qPrintable(f.boxes().warnings.last()));
    expectWindowRestored(f);

    // Plugged in again: the same Com1, nothing changed in the store, works.
    std::string error;
    QVERIFY2(f.target().reconnect(&error), error.c_str());
    QCOMPARE(f.home().value(QStringLiteral("Ports"), QStringLiteral("Com1")), device);
    window.findChild<QCheckBox *>(QStringLiteral("RamOnly"))->setChecked(false);
    const QByteArray next = patternBytes(200);
    f.writeFile(QStringLiteral("next.hex"), next);
    f.select(QStringLiteral("next.hex"));
    f.click("Send2hc11");
    QCOMPARE(f.message(), QStringLiteral("Send Complete"));
    QVERIFY(f.target().waitFor([&] { return f.target().phase() == Phase::WaitCr; }, 5000));
    QCOMPARE(f.memory(), next);
    f.click("Verhc11");
    QCOMPARE(f.message(), QStringLiteral("Verify Passed"));
    QCOMPARE(f.boxes().warnings.size(), 2);
    expectWindowRestored(f);
}

// ---- Ports that cannot be opened

void FaultsLineTest::portsThatCannotBeOpenedSendNothing_data()
{
    QTest::addColumn<QString>("port");         // what stands behind the port the store names
    QTest::addColumn<QStringList>("described"); // what the warning must say

    QTest::newRow("held by another program") << "held" << QStringList{"Com1", "in use by another program"};
    QTest::newRow("held exclusively by another handle")
        << "exclusive" << QStringList{"Com1", "in use by another program"};
    QTest::newRow("ComN names no device") << "unmapped" << QStringList{"has no serial device"};
    QTest::newRow("missing device") << "missing" << QStringList{"Com1", "/nonexistent/ttyUSB0", "No such file"};
    QTest::newRow("/dev/null") << "/dev/null" << QStringList{"Com1", "/dev/null", "not a serial device"};
    QTest::newRow("a regular file") << "file" << QStringList{"Com1", "not-a-tty", "not a serial device"};
    QTest::newRow("a directory") << "directory" << QStringList{"Com1", "ttyDIR", "Is a directory"};
}

void FaultsLineTest::portsThatCannotBeOpenedSendNothing()
{
    QFETCH(QString, port);
    QFETCH(QStringList, described);
    LoaderFixture f(answeringLoader());
    const QString targetDevice = QString::fromStdString(f.target().devicePath());
    f.writeFile(QStringLiteral("prog.hex"), patternBytes(10));

    QProcess holder;
    int exclusive = -1;
    auto release = qScopeGuard([&] {
        if (exclusive >= 0)
            ::close(exclusive);
        holder.closeWriteChannel();
        holder.waitForFinished(5000);
    });
    std::unique_ptr<OrdinaryRights> ordinary;
    if (port == QLatin1String("held")) {
        holder.start(QStringLiteral(PORTHOLDER_PATH), {targetDevice});
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
    } else if (port == QLatin1String("exclusive")) {
        // Root may open a terminal held exclusively; an ordinary user not.
        exclusive = ::open(QFile::encodeName(targetDevice).constData(), O_RDWR | O_NOCTTY);
        QVERIFY(exclusive >= 0);
        QCOMPARE(::ioctl(exclusive, TIOCEXCL), 0);
        ordinary = std::make_unique<OrdinaryRights>();
        QVERIFY(ordinary->inForce());
    } else if (port == QLatin1String("unmapped")) {
        // Com1 is mapped to the target; the ports after the system's own
        // devices have nothing behind them.
        const int unused = int(PortMap::systemDevices().size()) + 1;
        if (unused > 16)
            QSKIP("this machine lists too many serial devices");
        f.home().setValue(Properties, QStringLiteral("CommPort"), QString::number(unused));
        described << QStringLiteral("Com%1").arg(unused);
    } else if (port == QLatin1String("missing")) {
        f.home().mapPort(1, QStringLiteral("/nonexistent/ttyUSB0"));
    } else if (port == QLatin1String("file")) {
        f.home().mapPort(1, f.writeFile(QStringLiteral("not-a-tty"), "plain text"));
    } else if (port == QLatin1String("directory")) {
        QVERIFY(QDir(f.home().path()).mkdir(QStringLiteral("ttyDIR")));
        f.home().mapPort(1, QDir(f.home().path()).filePath(QStringLiteral("ttyDIR")));
    } else {
        f.home().mapPort(1, port);
    }
    f.start();
    QVERIFY(f.boxes().warnings.isEmpty());
    f.select(QStringLiteral("prog.hex"));

    int boxes = 0;
    for (const QString &operation : {QStringLiteral("Send"), QStringLiteral("Verify")}) {
        f.click(buttonFor(operation));
        QCOMPARE(f.message(), operation + QStringLiteral(" Failed"));
        QCOMPARE(f.boxes().warnings.size(), ++boxes); // one box per press
        for (const QString &words : std::as_const(described))
            QVERIFY2(f.boxes().warnings.last().contains(words), qPrintable(f.boxes().warnings.last()));
        expectWindowRestored(f);
    }
    QVERIFY(f.target().received().empty());

    // Once the other program lets go, the port works: the failed attempts
    // left nothing behind that holds it.
    if (port == QLatin1String("held") || port == QLatin1String("exclusive")) {
        release.dismiss();
        ordinary.reset();
        if (exclusive >= 0)
            ::close(exclusive);
        holder.closeWriteChannel();
        QVERIFY(holder.state() == QProcess::NotRunning || holder.waitForFinished(5000));
        // A window started now has its line thread made with the test's
        // own rights again; the first window still exists meanwhile.
        f.start();
        f.select(QStringLiteral("prog.hex"));
        f.click("Send2hc11");
        QCOMPARE(f.message(), QStringLiteral("Send Complete"));
        QCOMPARE(f.boxes().warnings.size(), boxes);
    }
}

// ---- Line settings the device refuses

void FaultsLineTest::withDialog(MainWindow &window, const std::function<void(SettingsDialog &)> &edit)
{
    bool ran = false;
    QTimer::singleShot(0, &window, [&] {
        SettingsDialog &dialog = *window.findChild<SettingsDialog *>();
        edit(dialog);
        ran = true;
        if (dialog.isVisible())
            dialog.reject();
    });
    window.findChild<QAction *>(QStringLiteral("mnuOptSettings"))->trigger();
    QVERIFY(ran);
}

void FaultsLineTest::refusedLineSettingsAreStoredAndMetAgain_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("stored");  // the settings text stored by OK ("" when OK refuses it)
    QTest::addColumn<QString>("refusal"); // what the warning says ("" when the device takes it)

    // Refused by every device of this system: OK keeps the dialog open.
    QTest::newRow("4 data bits") << "cboDataBits" << "4" << "" << "4 data bits";
    QTest::newRow("1.5 stop bits") << "cboStopBits" << "1.5" << "" << "1.5 stop bits";
    // Refused by this device only, when it opens (a pseudo-terminal carries
    // 8-bit characters without parity).
    QTest::newRow("7 data bits") << "cboDataBits" << "7" << "9600,n,7,1" << "7 data bits";
    QTest::newRow("even parity") << "cboParity" << "Even" << "9600,e,8,1" << "parity";
    QTest::newRow("mark parity") << "cboParity" << "Mark" << "9600,m,8,1" << "parity";
    // A speed outside the usual ones, taken exactly.
    QTest::newRow("256000 baud") << "cboSpeed" << "256000" << "256000,n,8,1" << "";
}

void FaultsLineTest::refusedLineSettingsAreStoredAndMetAgain()
{
    QFETCH(QString, list);
    QFETCH(QString, entry);
    QFETCH(QString, stored);
    QFETCH(QString, refusal);
    LoaderFixture f(answeringLoader());
    const QByteArray file = patternBytes(12);
    f.writeFile(QStringLiteral("prog.hex"), file);
    MainWindow *window = &f.start();
    f.select(QStringLiteral("prog.hex"));

    withDialog(*window, [&](SettingsDialog &dialog) {
        auto *box = dialog.findChild<QComboBox *>(list);
        box->setCurrentIndex(box->findText(entry));
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("cmdOK")), Qt::LeftButton);
        QCOMPARE(dialog.isVisible(), stored.isEmpty());
    });
    QCOMPARE(f.home().value(Properties, QStringLiteral("Settings")), stored);

    // Either way, what the user sees when a transfer opens the port.
    const auto sendOnce = [&](int boxesBefore) {
        f.select(QStringLiteral("prog.hex"));
        f.click("Send2hc11");
        if (refusal.isEmpty() || stored.isEmpty()) {
            QCOMPARE(f.message(), QStringLiteral("Send Complete"));
            QCOMPARE(f.boxes().warnings.size(), boxesBefore);
        } else {
            QCOMPARE(f.message(), QStringLiteral("Send Failed"));
            QCOMPARE(f.boxes().warnings.size(), boxesBefore + 1);
            QVERIFY2(f.boxes().warnings.last().contains(QStringLiteral("Com1"))
                         && f.boxes().warnings.last().contains(refusal),
                     qPrintable(f.boxes().warnings.last()));
            QVERIFY(f.target().received().empty());
        }
        expectWindowRestored(f);
    };

    if (stored.isEmpty()) {
        // Refused at OK: nothing stored, the port keeps what it had.
        QCOMPARE(f.boxes().warnings.size(), 1);
        QVERIFY2(f.boxes().warnings.first().contains(refusal), qPrintable(f.boxes().warnings.first()));
        QCOMPARE(window->settings().line.toString(), QStringLiteral("9600,n,8,1"));
        sendOnce(1);
        // A store edited by hand, or by another version, holds it all the same.
        f.home().setValue(Properties, QStringLiteral("Settings"),
                          QStringLiteral("9600,n,%1,%2")
                              .arg(list == QLatin1String("cboDataBits") ? entry : QStringLiteral("8"),
                                   list == QLatin1String("cboStopBits") ? entry : QStringLiteral("1")));
    } else {
        QVERIFY(f.boxes().warnings.isEmpty());
        QCOMPARE(window->settings().line.toString(), stored);
        sendOnce(0);
        if (refusal.isEmpty()) {
            for (const hc11sim::ReceivedByte &b : f.target().received())
                QCOMPARE(int(b.baud), stored.section(QLatin1Char(','), 0, 0).toInt());
        }
    }

    // The next run meets the stored value at start-up.
    const int before = int(f.boxes().warnings.size());
    f.target().reconnect();
    f.home().mapPort(1, QString::fromStdString(f.target().devicePath()));
    window = &f.start();
    if (stored.isEmpty()) {
        // Start-up stops at the refused text, says why, and the window opens
        // with the port as it was.
        QCOMPARE(f.boxes().warnings.size(), before + 1);
        QVERIFY2(f.boxes().warnings.last().contains(QStringLiteral("\"Settings\""))
                     && f.boxes().warnings.last().contains(refusal),
                 qPrintable(f.boxes().warnings.last()));
        QCOMPARE(window->settings().line.toString(), QStringLiteral("9600,n,8,1"));
        QCOMPARE(statusText(*window), QString());
        QVERIFY(window->isVisible());
        f.select(QStringLiteral("prog.hex"));
        f.click("Send2hc11");
        QCOMPARE(f.message(), QStringLiteral("Send Complete"));
    } else {
        // Start-up takes it (the port is closed); the device refuses it when
        // a transfer opens the port, each time with the reason.
        QCOMPARE(f.boxes().warnings.size(), before);
        QCOMPARE(window->settings().line.toString(), stored);
        QVERIFY(statusText(*window).contains(stored.section(QLatin1Char(','), 0, 0) + QStringLiteral(" baud")));
        sendOnce(before);
    }
}

QTEST_MAIN(FaultsLineTest)
#include "tst_faults_line.moc"
