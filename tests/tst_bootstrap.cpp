// Initialise and Auto-Send through the real window: the boot image for the
// CPU variant reaches the simulated chip whole at 1200 baud, the user's
// speed comes back, and a missing image or stray input cannot do harm.
#include "browser/dirlist.h"
#include "mainwin/statusbar.h"
#include "serial/serialline.h"
#include "mainwin/settingsdialog.h"
#include "tests/support/loaderfixture.h"

#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using hc11sim::Phase;

namespace {

const QString Properties = QStringLiteral("Properties");
const QByteArray F1Image = QByteArray("\xff\x86\x55\xb7\x10\x3c\x7e\x00\x00", 9) + patternBytes(40);
const QByteArray E9Image = QByteArray("\xff\x8e\x00\xff\xce\x10\x00", 7) + patternBytes(30);

QString statusText(MainWindow &window)
{
    return window.findChild<StatusBar *>(QStringLiteral("StatusBar1"))->simpleText();
}

} // namespace

class BootstrapTest : public QObject
{
    Q_OBJECT

private slots:
    void imageFollowsTheCpu_data();
    void imageFollowsTheCpu();
    void imageComesFromTheWorkingDirectory();
    void withoutAnImageNothingIsSent_data();
    void withoutAnImageNothingIsSent();
    void fileGoesOutAtTheUsersSpeedAfterwards();
    void autoSendInitialisesSendsAndVerifies();
    void autoSendWithoutAFile();
    void exitIsDisabledWhileInitialising();
    void windowWorksWhileTheImageStreams();

private:
    static void writeImages(LoaderFixture &f)
    {
        f.writeFile(QStringLiteral("VarnelF1.bin"), F1Image);
        f.writeFile(QStringLiteral("VarnelE9.bin"), E9Image);
    }
    static void expectWindowRestored(LoaderFixture &f)
    {
        for (const char *name : {"cmdSearch", "Inithc11", "Send2hc11", "Verhc11", "Autosend", "cmdExit"})
            QVERIFY2(f.button(name)->isEnabled(), name);
        QVERIFY(!f.window().isOnline());
        QVERIFY(!f.window().isOnline());
        QVERIFY(statusText(f.window()).endsWith(QStringLiteral(" - (Offline)")));
    }
};

void BootstrapTest::imageFollowsTheCpu_data()
{
    QTest::addColumn<QString>("cpu");
    QTest::addColumn<QByteArray>("image");

    QTest::newRow("HC11F1") << "HC11F1" << F1Image;
    QTest::newRow("HC11A1") << "HC11A1" << E9Image;
    QTest::newRow("HC11E9") << "HC11E9" << E9Image;
}

void BootstrapTest::imageFollowsTheCpu()
{
    QFETCH(QString, cpu);
    QFETCH(QByteArray, image);
    LoaderFixture f;
    writeImages(f);
    f.home().setValue(Properties, QStringLiteral("CPU"), cpu);
    MainWindow &window = f.start();

    f.click("Inithc11");
    QCOMPARE(f.message(), QStringLiteral("Initalisation complete"));
    QVERIFY2(f.boxes().warnings.isEmpty(), qPrintable(f.boxes().warnings.join('\n')));
    QVERIFY(f.target().waitFor([&] { return f.target().phase() != Phase::Boot; }, 5000));
    QCOMPARE(f.bootImage(), image);
    const std::vector<std::uint32_t> speeds = f.target().bootSpeeds();
    QVERIFY(std::all_of(speeds.begin(), speeds.end(), [](std::uint32_t baud) { return baud == 1200; }));
    // The user's speed is selected again.
    QCOMPARE(QString::number(window.settings().line.speed), QStringLiteral("9600"));
    QCOMPARE(window.settings().line.toString(), QStringLiteral("9600,n,8,1"));
    QCOMPARE(statusText(window), QStringLiteral("Current settings:  Com1 @ 9600 baud - %1 - (Offline)").arg(cpu));
    expectWindowRestored(f);
}

void BootstrapTest::imageComesFromTheWorkingDirectory()
{
    LoaderFixture f;
    writeImages(f);
    f.writeFile(QStringLiteral("elsewhere/VarnelF1.bin"), QByteArray("wrong image"));
    MainWindow &window = f.start();
    auto *dirs = window.findChild<DirList *>(QStringLiteral("dirList"));
    QVERIFY(dirs->setPath(QDir(f.home().path()).filePath(QStringLiteral("elsewhere"))));

    f.click("Inithc11");
    QCOMPARE(f.message(), QStringLiteral("Initalisation complete"));
    QVERIFY(f.target().waitFor([&] { return f.target().phase() != Phase::Boot; }, 5000));
    QCOMPARE(f.bootImage(), F1Image);
}

void BootstrapTest::withoutAnImageNothingIsSent_data()
{
    QTest::addColumn<QString>("cpu");
    QTest::addColumn<QString>("image"); // what VarnelF1.bin is: "missing", "empty" or "present"
    QTest::addColumn<QString>("named");

    QTest::newRow("no image for HC11A0") << "HC11A0" << "present" << "HC11A0";
    QTest::newRow("image missing") << "HC11F1" << "missing" << "VarnelF1.bin";
    QTest::newRow("image empty") << "HC11F1" << "empty" << "VarnelF1.bin";
    QTest::newRow("image is a directory") << "HC11F1" << "directory" << "VarnelF1.bin";
}

void BootstrapTest::withoutAnImageNothingIsSent()
{
    QFETCH(QString, cpu);
    QFETCH(QString, image);
    QFETCH(QString, named);
    LoaderFixture f;
    if (image == QLatin1String("present"))
        f.writeFile(QStringLiteral("VarnelF1.bin"), F1Image);
    else if (image == QLatin1String("empty"))
        f.writeFile(QStringLiteral("VarnelF1.bin"), {});
    else if (image == QLatin1String("directory"))
        QVERIFY(QDir(f.home().path()).mkdir(QStringLiteral("VarnelF1.bin")));
    f.home().setValue(Properties, QStringLiteral("CPU"), cpu);
    f.home().setValue(Properties, QStringLiteral("Settings"), QStringLiteral("19200,n,8,1"));
    MainWindow &window = f.start();

    f.click("Inithc11");
    QCOMPARE(f.message(), QStringLiteral("Initalisation failed"));
    QCOMPARE(f.boxes().warnings.size(), 1);
    const QString warning = f.boxes().warnings.first();
    QVERIFY2(warning.contains(named), qPrintable(warning));
    // A missing image: where it was looked for, and where the images that
    // come with the program are. A CPU without one: no folder to name.
    if (cpu != QLatin1String("HC11A0")) {
        QVERIFY2(warning.contains(QDir::toNativeSeparators(f.home().path())), qPrintable(warning));
        // The folder named for the program's own images really holds them.
        const QRegularExpressionMatch own =
            QRegularExpression(QStringLiteral("own boot images are in (.+): copy VarnelF1.bin from there")).match(warning);
        QVERIFY2(own.hasMatch(), qPrintable(warning));
        QVERIFY2(QFileInfo::exists(QDir(own.captured(1)).filePath(QStringLiteral("VarnelF1.bin"))),
                 qPrintable(own.captured(1)));
    } else {
        QVERIFY2(warning.contains(QStringLiteral("There is no boot image")), qPrintable(warning));
    }
    QTest::qWait(50);
    QVERIFY(f.target().received().empty());
    QCOMPARE(QString::number(window.settings().line.speed), QStringLiteral("19200"));
    QCOMPARE(window.settings().line.toString(), QStringLiteral("19200,n,8,1"));
    expectWindowRestored(f);
}

void BootstrapTest::fileGoesOutAtTheUsersSpeedAfterwards()
{
    LoaderFixture f;
    writeImages(f);
    const QByteArray file = patternBytes(60);
    f.writeFile(QStringLiteral("prog.hex"), file);
    f.home().setValue(Properties, QStringLiteral("Settings"), QStringLiteral("19200,n,8,1"));
    f.start();
    f.select(QStringLiteral("prog.hex"));

    f.click("Inithc11");
    QVERIFY(f.target().waitFor([&] { return f.target().phase() != Phase::Boot; }, 5000));
    f.click("Send2hc11");
    QCOMPARE(f.message(), QStringLiteral("Send Complete"));
    QVERIFY(f.target().waitFor([&] { return f.memory() == file; }, 5000));
    for (const hc11sim::ReceivedByte &b : f.target().received()) {
        const std::uint32_t expected = b.phase == Phase::Boot ? 1200 : 19200;
        QCOMPARE(b.baud, expected);
    }
}

void BootstrapTest::autoSendInitialisesSendsAndVerifies()
{
    LoaderFixture f;
    writeImages(f);
    // The loader knows where an S-record file ends, so Verify may follow at once.
    const QByteArray file = sRecordFile(patternBytes(80));
    f.writeFile(QStringLiteral("prog.hex"), file);
    f.start();
    f.select(QStringLiteral("prog.hex"));

    f.click("Autosend");
    QCOMPARE(f.message(), QStringLiteral("Verify Passed"));
    QVERIFY(f.boxes().warnings.isEmpty());
    QCOMPARE(f.bootImage(), F1Image);
    QCOMPARE(f.memory(), file);
    QVERIFY(f.target().waitFor([&] { return f.target().commandLog().size() == 2; }, 5000));
    const std::vector<hc11sim::Command> commands = f.target().commandLog();
    QCOMPARE(commands[0].letter, 'L');
    QCOMPARE(commands[1].letter, 'V');
    QCOMPARE(commands[1].bytes, std::size_t(file.size()));
    QCOMPARE(commands[1].mismatches, std::size_t(0));
    expectWindowRestored(f);
}

void BootstrapTest::autoSendWithoutAFile()
{
    LoaderFixture f;
    writeImages(f);
    f.start();
    f.click("Autosend");
    QCOMPARE(f.message(), QStringLiteral("You MUST select a file first"));
    QCOMPARE(f.bootImage(), F1Image);
    QTest::qWait(50);
    QCOMPARE(f.received(Phase::WaitCr).size(), 0);
}

void BootstrapTest::exitIsDisabledWhileInitialising()
{
    LoaderFixture f;
    writeImages(f);
    MainWindow &window = f.start();
    // A click on Exit right after the press on Initialise finds it
    // disabled: Initialise cannot be cancelled, and the program goes on.
    QPushButton *exit = f.button("cmdExit");
    const QPoint centre = exit->rect().center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(exit, new QMouseEvent(type, centre, exit->mapToGlobal(centre), Qt::LeftButton,
                                                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                          Qt::NoModifier));
    f.click("Inithc11");
    QCOMPARE(f.message(), QStringLiteral("Initalisation complete"));
    QTest::qWait(50);
    QVERIFY(!window.isEnding());
    QVERIFY(window.isVisible());
}

void BootstrapTest::windowWorksWhileTheImageStreams()
{
    // A board that echoes at the pace of a 1200 baud line: the image takes
    // seconds. Meanwhile the bar moves, and the close box ends the program
    // at once, with the image still streaming.
    hc11sim::Options options;
    options.paceBaud = 1200;
    LoaderFixture f(options);
    f.writeFile(QStringLiteral("VarnelF1.bin"), QByteArray(1, '\xff') + patternBytes(400));
    MainWindow &window = f.start();
    auto *bar = window.findChild<QProgressBar *>(QStringLiteral("ProgressBar1"));
    QSet<int> shown;
    connect(bar, &QProgressBar::valueChanged, this, [&](int value) { shown.insert(value); });

    QTest::mouseClick(f.button("Inithc11"), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return shown.size() >= 3; }, 20'000));
    QVERIFY(window.engine().isBusy());
    window.close(); // returns once the line thread has ended
    QVERIFY(window.isEnding());
    // The line thread let the port go: another program can take it now.
    SerialLine other;
    QVERIFY(other.open(QStringLiteral("Com1"), QString::fromStdString(f.target().devicePath()), LineSettings(),
                       FlowControl::None));
    // The close did not wait for the image: the board still owed echoes.
    QVERIFY(f.target().answersSent() < 400);
}

QTEST_MAIN(BootstrapTest)
#include "tst_bootstrap.moc"
