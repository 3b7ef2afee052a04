// Faults of the files the program reads to send: the selected file, or the
// boot image, turns out unreadable, gone, or something that is no file at
// all (a named pipe that never ends, a device that never stops giving
// bytes) by the time the button is pressed. Each gets a warning box that
// names the file and the reason; nothing goes to the target, and the
// program neither hangs nor runs out of memory.
#include "tests/support/loaderfixture.h"
#include "tests/support/ordinaryrights.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <memory>

#include <sys/stat.h>

class FaultsFilesTest : public QObject
{
    Q_OBJECT

private slots:

    void unusableFileSendsNothing_data();
    void unusableFileSendsNothing();
};

void FaultsFilesTest::unusableFileSendsNothing_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("file");   // the selected file, or the boot image
    QTest::addColumn<QString>("change"); // what becomes of it after the selection
    QTest::addColumn<QString>("reason"); // what the warning says
    QTest::addColumn<QString>("message");

    const QString sendFailed = QStringLiteral("Send Failed");
    const QString verifyFailed = QStringLiteral("Verify Failed");
    const QString initFailed = QStringLiteral("Initalisation failed");
    QTest::newRow("unreadable") << "Send2hc11" << "prog.hex" << "unreadable" << "Permission denied" << sendFailed;
    QTest::newRow("a named pipe") << "Send2hc11" << "prog.hex" << "pipe" << "not a regular file" << sendFailed;
    QTest::newRow("a link to an endless device") << "Verhc11" << "prog.hex" << "device" << "not a regular file"
                                                 << verifyFailed;
    QTest::newRow("a link to nowhere") << "Send2hc11" << "prog.hex" << "dangling" << "No such file" << sendFailed;
    QTest::newRow("boot image unreadable") << "Inithc11" << "VarnelF1.bin" << "unreadable" << "Permission denied"
                                           << initFailed;
    QTest::newRow("boot image a named pipe") << "Inithc11" << "VarnelF1.bin" << "pipe" << "not a regular file"
                                             << initFailed;
    QTest::newRow("boot image a link to an endless device")
        << "Inithc11" << "VarnelF1.bin" << "device" << "not a regular file" << initFailed;
}

void FaultsFilesTest::unusableFileSendsNothing()
{
    QFETCH(QString, button);
    QFETCH(QString, file);
    QFETCH(QString, change);
    QFETCH(QString, reason);
    QFETCH(QString, message);
    LoaderFixture f(answeringLoader());
    const QString path = f.writeFile(file, patternBytes(10));
    if (file != QLatin1String("prog.hex"))
        f.writeFile(QStringLiteral("prog.hex"), patternBytes(10));
    // The files are read on the window's line thread, which takes the
    // rights of the thread that starts the window.
    std::unique_ptr<OrdinaryRights> ordinary;
    auto restore = qScopeGuard([&] {
        ordinary.reset();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    });
    if (change == QLatin1String("unreadable")) {
        ordinary = std::make_unique<OrdinaryRights>();
        QVERIFY(ordinary->inForce());
    }
    MainWindow &window = f.start();
    f.select(QStringLiteral("prog.hex"));

    if (change == QLatin1String("unreadable")) {
        QVERIFY(QFile::setPermissions(path, {}));
    } else {
        QVERIFY(QFile::remove(path));
        if (change == QLatin1String("pipe"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (change == QLatin1String("device"))
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        else
            QVERIFY(QFile::link(QDir(f.home().path()).filePath(QStringLiteral("gone/prog.hex")), path));
    }

    f.click(qPrintable(button));
    QCOMPARE(f.message(), message);
    QCOMPARE(f.boxes().warnings.size(), 1);
    const QString box = f.boxes().warnings.first();
    QVERIFY2(box.contains(file) && box.contains(reason), qPrintable(box));
    QVERIFY(f.target().received().empty());
    QVERIFY(!window.isOnline());
    for (const char *name : {"cmdSearch", "Inithc11", "Send2hc11", "Verhc11", "Autosend", "cmdExit"})
        QVERIFY2(f.button(name)->isEnabled(), name);
}

QTEST_MAIN(FaultsFilesTest)
#include "tst_faults_files.moc"
