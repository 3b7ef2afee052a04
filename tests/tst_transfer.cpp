// Send and Verify driven through the real window against the simulated
// target on a pseudo-terminal: the exchange on the wire, the messages, Cancel
// in every wait, and the failures that must neither hang nor lie.
#include "loading/fileimage.h"
#include "browser/filelist.h"
#include "mainwin/statusbar.h"
#include "serial/serialline.h"
#include "tests/support/loaderfixture.h"

#include <QCheckBox>
#include <QProgressBar>
#include <QTimer>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include <algorithm>

using hc11sim::Phase;

namespace {

const QString NoFile = QStringLiteral("You MUST select a file first");

} // namespace

class TransferTest : public QObject
{
    Q_OBJECT

private slots:

    void sendsCommandThenEchoPacedBytes_data();
    void sendsCommandThenEchoPacedBytes();
    void ramOnlySendDoesNotWaitForByteEchoes();
    void verifyComparesEveryEcho_data();
    void verifyComparesEveryEcho();
    void cancelSendsTheLastByteAndStops_data();
    void cancelSendsTheLastByteAndStops();
    void cancelWhileACommandEchoIsAwaited();
    void cancelAsAnAnswerArrivesThenSilence();
    void verifyCancelAndFailure_data();
    void verifyCancelAndFailure();
    void closeBoxDuringASendEndsAtOnce();
    void lostDeviceEndsTheTransfer();
    void portThatFailsToOpenSendsNothing();
    void unusableFilesSendNothing_data();
    void unusableFilesSendNothing();
    void noFileSelected();
    void largeFileIsSentWhole();
};

void TransferTest::sendsCommandThenEchoPacedBytes_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("three bytes") << QByteArray("\x01\x0d\xff", 3);
    QTest::newRow("one byte") << QByteArray("S");
    QTest::newRow("flow-control and newline characters") << QByteArray("\x11\x13\n\r\x00", 5);
}

void TransferTest::sendsCommandThenEchoPacedBytes()
{
    QFETCH(QByteArray, file);
    LoaderFixture f(answeringLoader());
    f.writeFile(QStringLiteral("prog.hex"), file);
    MainWindow &window = f.start();
    f.select(QStringLiteral("prog.hex"));

    f.click("Send2hc11");
    QCOMPARE(f.message(), QStringLiteral("Send Complete"));
    QVERIFY(f.boxes().warnings.isEmpty());
    QVERIFY(f.target().waitFor([&] { return f.target().commands().size() == 1; }, 5000));
    QCOMPARE(f.receivedAll(), QByteArray("\rL") + file);
    QCOMPARE(f.memory(), file);
    QCOMPARE(f.target().answersSent(), std::size_t(file.size() + 2));

    QVERIFY(!window.isOnline());
    QVERIFY(!f.window().isOnline());
    QVERIFY(window.findChild<StatusBar *>(QStringLiteral("StatusBar1"))->simpleText().endsWith(" - (Offline)"));
    QCOMPARE(f.button("cmdExit")->text(), QStringLiteral("E&xit"));
    for (const char *name : {"cmdSearch", "Inithc11", "Send2hc11", "Verhc11", "Autosend"})
        QVERIFY2(f.button(name)->isEnabled(), name);
}

void TransferTest::ramOnlySendDoesNotWaitForByteEchoes()
{
    // A board that answers the command but nothing after the first byte:
    // a send that waited for every echo would never end.
    hc11sim::Options options = answeringLoader();
    options.silentAfter = 1;
    LoaderFixture f(options);
    const QByteArray file = patternBytes(300);
    f.writeFile(QStringLiteral("prog.hex"), file);
    MainWindow &window = f.start();
    f.select(QStringLiteral("prog.hex"));
    window.findChild<QCheckBox *>(QStringLiteral("RamOnly"))->setChecked(true);

    f.click("Send2hc11");
    QCOMPARE(f.message(), QStringLiteral("Send Complete"));
    QVERIFY(f.target().waitFor([&] { return f.memory().size() == file.size(); }, 5000));
    QCOMPARE(f.memory(), file);
}

void TransferTest::verifyComparesEveryEcho_data()
{
    QTest::addColumn<bool>("ramOnly");
    QTest::addColumn<int>("corruptAt"); // 0: the target answers faithfully
    QTest::addColumn<QString>("message");

    QTest::newRow("loaded file passes") << false << 0 << "Verify Passed";
    QTest::newRow("wrong echo fails") << false << 7 << "Verify Failed";
    QTest::newRow("wrong echo of the last byte fails") << false << 40 << "Verify Failed";
    QTest::newRow("RAM-only still compares") << true << 7 << "Verify Failed";
    QTest::newRow("RAM-only passes on the loaded file") << true << 0 << "Verify Passed";
}

void TransferTest::verifyComparesEveryEcho()
{
    QFETCH(bool, ramOnly);
    QFETCH(int, corruptAt);
    QFETCH(QString, message);
    hc11sim::Options options = answeringLoader();
    if (corruptAt)
        options.corruptEchoAt = corruptAt;
    LoaderFixture f(options);
    const QByteArray file = patternBytes(40);
    f.writeFile(QStringLiteral("prog.hex"), file);
    MainWindow &window = f.start();
    f.select(QStringLiteral("prog.hex"));
    window.findChild<QCheckBox *>(QStringLiteral("RamOnly"))->setChecked(ramOnly);

    f.click("Send2hc11");
    // A Send compares as well, unless RAM-only leaves it nothing to compare.
    QCOMPARE(f.message(), corruptAt && !ramOnly ? QStringLiteral("Send Failed") : QStringLiteral("Send Complete"));
    QVERIFY(f.target().waitFor([&] { return f.target().phase() == Phase::WaitCr; }, 5000));
    f.click("Verhc11");
    QCOMPARE(f.message(), message);
    // One warning for each failed step, naming the byte.
    const int failed = (corruptAt && !ramOnly ? 1 : 0) + (corruptAt ? 1 : 0);
    QCOMPARE(f.boxes().warnings.size(), failed);
    for (const QString &warning : std::as_const(f.boxes().warnings))
        QVERIFY2(warning.contains(QStringLiteral("byte %1 of 40").arg(corruptAt)), qPrintable(warning));
    // The whole file goes out even after a differing echo.
    QVERIFY(f.target().waitFor([&] { return f.target().commandLog().size() == 2; }, 5000));
    QCOMPARE(f.target().commandLog().back().letter, 'V');
    QCOMPARE(f.target().commandLog().back().bytes, std::size_t(file.size()));
}

void TransferTest::cancelSendsTheLastByteAndStops_data()
{
    QTest::addColumn<bool>("silent"); // the board stops answering at the cancel
    QTest::newRow("board answering") << false;
    QTest::newRow("board gone silent") << true;
}

void TransferTest::cancelSendsTheLastByteAndStops()
{
    QFETCH(bool, silent);
    hc11sim::Options options = answeringLoader();
    if (silent)
        options.silentAfter = 10;
    else
        options.paceBaud = 2400; // slow enough for the press to land mid-file
    LoaderFixture f(options);
    const QByteArray file = patternBytes(400);
    f.writeFile(QStringLiteral("prog.hex"), file);
    f.start();
    f.select(QStringLiteral("prog.hex"));

    f.cancelWhen([&] { return f.received(Phase::Load).size() >= 11; });
    f.click("Send2hc11");
    QCOMPARE(f.message(), QStringLiteral("Send Cancelled"));
    QCOMPARE(f.button("cmdExit")->text(), QStringLiteral("E&xit"));

    // Bytes 1 to k, then byte N, then nothing more.
    QVERIFY(f.target().waitFor([&] { return f.target().phase() == Phase::WaitCr; }, 5000));
    const QByteArray loaded = f.received(Phase::Load);
    const qsizetype k = loaded.size() - 1;
    QVERIFY2(k >= 11 && k < file.size() - 1, qPrintable(QString::number(k)));
    QCOMPARE(loaded.left(k), file.left(k));
    QCOMPARE(loaded.right(1), file.right(1));
    if (silent)
        QCOMPARE(k, 11);
}

void TransferTest::cancelWhileACommandEchoIsAwaited()
{
    // A board that is off: nothing answers the carriage return.
    hc11sim::Options options = answeringLoader();
    options.silentAfter = 0;
    LoaderFixture f(options);
    f.writeFile(QStringLiteral("prog.hex"), patternBytes(20));
    MainWindow &window = f.start();
    f.select(QStringLiteral("prog.hex"));

    f.cancelWhen([&] { return !f.target().received().empty(); });
    f.click("Send2hc11");
    QCOMPARE(f.message(), QStringLiteral("Send Cancelled"));
    QCOMPARE(f.receivedAll(), QByteArray("\r")); // no command letter, no file
    QVERIFY(!window.isOnline());
    QVERIFY(f.button("Send2hc11")->isEnabled());
}

void TransferTest::cancelAsAnAnswerArrivesThenSilence()
{
    // Cancel lands while byte 10 is on its way; its answer still comes, so
    // that wait ends with an answer, and the board falls silent after it.
    // The last byte still goes out, then its wait must end by itself: a
    // second press of Cancel (the guard below) is not needed.
    hc11sim::Options options = answeringLoader();
    options.silentAfter = 10;
    LoaderFixture f(options);
    const QByteArray file = patternBytes(400);
    f.writeFile(QStringLiteral("prog.hex"), file);
    MainWindow &window = f.start();
    f.select(QStringLiteral("prog.hex"));

    // Cancel once byte 10 has reached the board: its answer may be on its
    // way, or already taken.
    f.cancelWhen([&] { return f.received(Phase::Load).size() >= 10; });
    bool guardPressed = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &window, [&] {
        guardPressed = true;
        QTest::mouseClick(f.button("cmdExit"), Qt::LeftButton);
    });
    guard.start(15000);

    f.click("Send2hc11");
    QVERIFY2(!guardPressed, "the last byte's wait needed a second Cancel");
    QCOMPARE(f.message(), QStringLiteral("Send Cancelled"));
    // Byte 11 may have gone out before the press was seen; its wait then
    // ended the same way.
    const QByteArray received = f.received(Phase::Load);
    QVERIFY2(received == file.left(10) + file.right(1) || received == file.left(11) + file.right(1),
             received.toHex().constData());
}

void TransferTest::verifyCancelAndFailure_data()
{
    QTest::addColumn<int>("corruptAt");
    QTest::addColumn<char>("lastByte");
    QTest::addColumn<QString>("message");

    // The loader answers a verified byte with what it holds at that position;
    // after a cancel the file's last byte arrives at the next position, so
    // its answer is that position's byte.
    QTest::newRow("differing echo, then cancel") << 3 << char(0x55) << "Verify Cancelled";
    QTest::newRow("differing echo of the last byte in the cancel pass") << 0 << char(0xAA) << "Verify Failed";
}

void TransferTest::verifyCancelAndFailure()
{
    QFETCH(int, corruptAt);
    QFETCH(char, lastByte);
    QFETCH(QString, message);
    hc11sim::Options options = answeringLoader();
    if (corruptAt)
        options.corruptEchoAt = corruptAt;
    options.paceBaud = 4800;
    LoaderFixture f(options);
    QByteArray file(200, char(0x55));
    file.back() = lastByte;
    f.writeFile(QStringLiteral("prog.hex"), file);
    f.start();
    f.select(QStringLiteral("prog.hex"));
    f.click("Send2hc11");
    QVERIFY(f.target().waitFor([&] { return f.target().phase() == Phase::WaitCr; }, 5000));

    f.cancelWhen([&] { return f.received(Phase::Verify).size() >= 20; });
    f.click("Verhc11");
    QCOMPARE(f.message(), message);
    QVERIFY(f.received(Phase::Verify).size() < file.size());
    QCOMPARE(f.received(Phase::Verify).right(1), file.right(1));
}

void TransferTest::closeBoxDuringASendEndsAtOnce()
{
    // A board answering at the pace of a 9600 baud line: the file would
    // take seconds. The close box ends the program with no further byte.
    hc11sim::Options options = answeringLoader();
    options.paceBaud = 9600;
    LoaderFixture f(options);
    const QByteArray file = patternBytes(3000);
    f.writeFile(QStringLiteral("prog.hex"), file);
    MainWindow &window = f.start();
    f.select(QStringLiteral("prog.hex"));

    QTest::mouseClick(f.button("Send2hc11"), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return f.received(Phase::Load).size() >= 20; }, 20'000));
    window.close(); // returns once the line thread has ended
    QVERIFY(window.isEnding());
    const qsizetype atClose = f.received(Phase::Load).size();
    QTest::qWait(300);
    // At most the byte on its way when the port closed still arrives.
    const qsizetype sent = f.received(Phase::Load).size();
    QVERIFY2(sent <= atClose + 1 && sent < 200, qPrintable(QString::number(sent)));
    // The port is free for another program.
    SerialLine other;
    QVERIFY(other.open(QStringLiteral("Com1"), QString::fromStdString(f.target().devicePath()), LineSettings(),
                       FlowControl::None));
}

void TransferTest::lostDeviceEndsTheTransfer()
{
    hc11sim::Options options = answeringLoader();
    options.hangUpAt = 50;
    LoaderFixture f(options);
    const QByteArray file = patternBytes(120);
    f.writeFile(QStringLiteral("prog.hex"), file);
    MainWindow &window = f.start();
    f.select(QStringLiteral("prog.hex"));

    f.click("Send2hc11");
    QCOMPARE(f.message(), QStringLiteral("Send Failed"));
    QCOMPARE(f.boxes().warnings.size(), 1);
    QVERIFY2(f.boxes().warnings.first().contains(QStringLiteral("Com1")), qPrintable(f.boxes().warnings.first()));
    QVERIFY(!window.isOnline());
    QVERIFY(!f.window().isOnline());
    QCOMPARE(f.received(Phase::Load).size(), 50);

    // The adapter is plugged in again: the next operation works.
    QVERIFY(f.replug());
    f.click("Send2hc11");
    QCOMPARE(f.message(), QStringLiteral("Send Complete"));
    QCOMPARE(f.boxes().warnings.size(), 1);
    QVERIFY(f.target().waitFor([&] { return f.memory() == file; }, 5000));
}

void TransferTest::portThatFailsToOpenSendsNothing()
{
    LoaderFixture f(answeringLoader());
    f.home().mapPort(1, QStringLiteral("/nonexistent/ttyUSB0"));
    f.writeFile(QStringLiteral("prog.hex"), patternBytes(10));
    MainWindow &window = f.start();
    f.select(QStringLiteral("prog.hex"));

    for (const char *button : {"Send2hc11", "Verhc11"}) {
        f.click(button);
        QVERIFY(!window.isOnline());
        QVERIFY(!f.window().isOnline());
    }
    QCOMPARE(f.message(), QStringLiteral("Verify Failed"));
    QCOMPARE(f.boxes().warnings.size(), 2);
    QVERIFY(f.boxes().warnings.first().contains(QStringLiteral("/nonexistent/ttyUSB0")));
    QVERIFY(f.target().received().empty());
    QVERIFY(f.button("Verhc11")->isEnabled());
}

void TransferTest::unusableFilesSendNothing_data()
{
    QTest::addColumn<QString>("change"); // what happens to the file after it was selected
    QTest::addColumn<QString>("reason");

    QTest::newRow("vanished") << "remove" << "prog.hex";
    QTest::newRow("empty") << "empty" << "empty";
    QTest::newRow("too large") << "huge" << "16777216";
    QTest::newRow("a directory") << "directory" << "prog.hex";
}

void TransferTest::unusableFilesSendNothing()
{
    QFETCH(QString, change);
    QFETCH(QString, reason);
    LoaderFixture f(answeringLoader());
    const QString path = f.writeFile(QStringLiteral("prog.hex"), patternBytes(10));
    MainWindow &window = f.start();
    f.select(QStringLiteral("prog.hex"));
    QFile file(path);
    if (change == QLatin1String("remove")) {
        QVERIFY(file.remove());
    } else if (change == QLatin1String("empty")) {
        QVERIFY(file.resize(0));
    } else if (change == QLatin1String("huge")) {
        QVERIFY(file.resize(FileImage::MaxSize + 1)); // sparse: costs no disk
    } else {
        QVERIFY(file.remove());
        QVERIFY(QDir().mkdir(path));
    }

    f.click("Send2hc11");
    QCOMPARE(f.message(), QStringLiteral("Send Failed"));
    QCOMPARE(f.boxes().warnings.size(), 1);
    QVERIFY2(f.boxes().warnings.first().contains(reason), qPrintable(f.boxes().warnings.first()));
    QVERIFY(f.boxes().warnings.first().contains(QStringLiteral("prog.hex")));
    QVERIFY(f.target().received().empty());
    QVERIFY(!window.isOnline());
}

void TransferTest::noFileSelected()
{
    LoaderFixture f(answeringLoader());
    f.writeFile(QStringLiteral("prog.hex"), patternBytes(10));
    f.start();
    for (const char *button : {"Send2hc11", "Verhc11"}) {
        f.click(button);
        QCOMPARE(f.message(), NoFile);
    }
    QVERIFY(f.boxes().warnings.isEmpty());
    QVERIFY(f.target().received().empty());
}

void TransferTest::largeFileIsSentWhole()
{
    // Far beyond the 32,767 bytes a 16-bit count could hold.
    LoaderFixture f(answeringLoader());
    const QByteArray file = patternBytes(100 * 1024);
    f.writeFile(QStringLiteral("big.s19"), file);
    MainWindow &window = f.start();
    f.select(QStringLiteral("big.s19"));
    auto *bar = window.findChild<QProgressBar *>(QStringLiteral("ProgressBar1"));
    QList<int> shown;
    connect(bar, &QProgressBar::valueChanged, this, [&](int value) { shown << value; });

    f.click("Send2hc11");
    QCOMPARE(f.message(), QStringLiteral("Send Complete"));
    QVERIFY(f.target().waitFor([&] { return f.memory().size() == file.size(); }, 10000));
    QCOMPARE(f.memory(), file);

    // The bar moved forward through the file (at screen rate, so how often
    // depends on the machine), then went back to its minimum.
    QCOMPARE(bar->maximum(), file.size());
    QVERIFY(shown.size() > 3);
    QCOMPARE(shown.last(), bar->minimum());
    shown.removeLast();
    QVERIFY(std::is_sorted(shown.begin(), shown.end()));
    QCOMPARE(shown.last(), file.size());
}

QTEST_MAIN(TransferTest)
#include "tst_transfer.moc"
