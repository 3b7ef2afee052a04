// The main window's start-up from the settings store, its menus and the
// Exit/Cancel button, on real widgets and a real settings file.
#include "mainwin/dirlist.h"
#include "mainwin/drivelist.h"
#include "mainwin/filelist.h"
#include "mainwin/statusbar.h"
#include "mainwin/varnel.h"
#include "settings/settingsdialog.h"
#include "tests/support/windowfixture.h"
#include "tools/hc11sim/target.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

const QString Properties = QStringLiteral("Properties");

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsOnAnEmptyStore();
    void restoresAStoredConfiguration();
    void refusedStoredValueEndsStartUp_data();
    void refusedStoredValueEndsStartUp();
    void eraseMenuTogglesTheEraseButton();
    void resetUartOpensAndClosesThePort();
    void resetUartOnAMissingDeviceStaysOffline();
    void exitButtonEndsOrCancels();
    void enterPressesInitialiseUnlessAButtonHasFocus_data();
    void enterPressesInitialiseUnlessAButtonHasFocus();
    void patternBoxFiltersTheFileList();
    void highlightedDirectoryBecomesCurrentOnFocusLoss();
    void unreadableDriveIsPutBack();

private:
    Varnel &start();
    template<typename T> T *child(const char *name) const { return m_fx->child<T>(name); }
    QString statusText() const { return m_fx->statusText(); }

    std::unique_ptr<WindowFixture> m_fx;
};

void MainWindowTest::init()
{
    m_fx = std::make_unique<WindowFixture>();
}

void MainWindowTest::cleanup()
{
    m_fx.reset();
}

Varnel &MainWindowTest::start()
{
    return m_fx->start();
}

void MainWindowTest::startsOnAnEmptyStore()
{
    Varnel &window = start();
    QVERIFY(m_fx->boxes().warnings.isEmpty());
    QCOMPARE(statusText(), QStringLiteral("Current settings:  Com1 @ 9600 baud - HC11F1 - (Offline)"));
    QCOMPARE(child<QLineEdit>("txtSearchSpec")->text(), QStringLiteral("*.Hex"));
    QCOMPARE(child<FileList>("filList")->Pattern(), QStringLiteral("*.Hex"));
    QCOMPARE(child<QLabel>("Label1")->text(), QStringLiteral("Progress....."));
    QCOMPARE(child<QLabel>("Label2")->text(), QStringLiteral("Select Flash Bank to Load"));
    QCOMPARE(m_fx->window().settings().cpu, QStringLiteral("HC11F1"));
    QVERIFY(!m_fx->window().isOnline());
    QCOMPARE(window.settings().line.toString(), QStringLiteral("9600,n,8,1"));
    QCOMPARE(window.settings().port, 1);
    QCOMPARE(int(window.settings().flow), 0);
    QCOMPARE(child<DirList>("dirList")->Path(), QDir::currentPath());
    QCOMPARE(child<FileList>("filList")->Path(), QDir::currentPath());
    QVERIFY(child<QPushButton>("cmdSearch")->hasFocus() || !QApplication::focusWidget());
    // The settings dialog exists only while the user has it open.
    QVERIFY(!window.findChild<SettingsDialog *>());
    // Start-up reads the store and writes nothing to it.
    QVERIFY(!m_fx->home().contains(Properties, QStringLiteral("Settings")));
}

void MainWindowTest::restoresAStoredConfiguration()
{
    m_fx->home().setValue(Properties, QStringLiteral("Settings"), QStringLiteral("19200,o,8,2"));
    m_fx->home().setValue(Properties, QStringLiteral("CommPort"), QStringLiteral("3"));
    m_fx->home().setValue(Properties, QStringLiteral("Handshaking"), QStringLiteral("2"));
    m_fx->home().setValue(Properties, QStringLiteral("Echo"), QStringLiteral("True"));
    m_fx->home().setValue(Properties, QStringLiteral("CPU"), QStringLiteral("HC11E9"));

    Varnel &window = start();
    QVERIFY2(m_fx->boxes().warnings.isEmpty(), qPrintable(m_fx->boxes().warnings.join('\n')));
    QCOMPARE(window.settings().line.toString(), QStringLiteral("19200,o,8,2"));
    QCOMPARE(window.settings().port, 3);
    QCOMPARE(int(window.settings().flow), 2);
    QCOMPARE(statusText(), QStringLiteral("Current settings:  Com3 @ 19200 baud - HC11E9 - (Offline)"));
    // The boot image follows the CPU the status bar names.
    QCOMPARE(m_fx->window().settings().cpu, QStringLiteral("HC11E9"));
    // The echo choice is written but never read back: it starts off.
    QCOMPARE(m_fx->window().settings().echo, false);
}

void MainWindowTest::refusedStoredValueEndsStartUp_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::newRow("4 data bits") << "Settings" << "9600,n,4,1";
    QTest::newRow("settings nonsense") << "Settings" << "fast please";
    QTest::newRow("port not a number") << "CommPort" << "one";
    QTest::newRow("port zero") << "CommPort" << "0";
    QTest::newRow("handshaking not a number") << "Handshaking" << "RTS";
    QTest::newRow("handshaking out of range") << "Handshaking" << "9";
}

void MainWindowTest::refusedStoredValueEndsStartUp()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    m_fx->home().setValue(Properties, key, value);

    start();
    QCOMPARE(m_fx->boxes().warnings.size(), 1);
    QVERIFY2(m_fx->boxes().warnings.first().contains(QLatin1Char('"') + key + QLatin1Char('"')),
             qPrintable(m_fx->boxes().warnings.first()));
    QCOMPARE(child<QLineEdit>("txtSearchSpec")->text(), QStringLiteral("*.*"));
    QCOMPARE(child<QLabel>("Label1")->text(), QString());
    QCOMPARE(child<QLabel>("Label2")->text(), QStringLiteral("Flash memory bank select"));
    QCOMPARE(statusText(), QString());
    QCOMPARE(m_fx->window().settings().cpu, QString());
}

void MainWindowTest::eraseMenuTogglesTheEraseButton()
{
    start();
    auto *menu = child<QAction>("mnuOptErase");
    auto *erase = child<QPushButton>("EraseAll");
    QVERIFY(menu->isChecked());
    QVERIFY(erase->isEnabled());
    menu->trigger();
    QVERIFY(!menu->isChecked());
    QVERIFY(!erase->isEnabled());
    menu->trigger();
    QVERIFY(menu->isChecked());
    QVERIFY(erase->isEnabled());

    QTest::mouseClick(erase, Qt::LeftButton);
    QCOMPARE(child<QLabel>("Label1")->text(), QStringLiteral("Erase disabled in this version."));
}

void MainWindowTest::resetUartOpensAndClosesThePort()
{
    hc11sim::Target target;
    std::string error;
    QVERIFY2(target.start(&error), error.c_str());
    m_fx->home().mapPort(1, QString::fromStdString(target.devicePath()));
    m_fx->home().setValue(Properties, QStringLiteral("Settings"), QStringLiteral("1200,n,8,1"));
    Varnel &window = start();

    child<QAction>("mnuOptRstUart")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!m_fx->window().engine().isBusy(), 60000);

    QVERIFY2(m_fx->boxes().warnings.isEmpty(), qPrintable(m_fx->boxes().warnings.join('\n')));
    QVERIFY(statusText().endsWith(QStringLiteral(" - (Offline)")));
    QVERIFY(statusText().contains(QStringLiteral("Com1 @ 1200 baud")));
    QVERIFY(!window.isOnline());
    QVERIFY(!m_fx->window().isOnline());
}

void MainWindowTest::resetUartOnAMissingDeviceStaysOffline()
{
    m_fx->home().mapPort(1, QStringLiteral("/nonexistent/ttyUSB0"));
    start();
    child<QAction>("mnuOptRstUart")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!m_fx->window().engine().isBusy(), 60000);
    QCOMPARE(m_fx->boxes().warnings.size(), 1);
    QVERIFY(m_fx->boxes().warnings.first().contains(QStringLiteral("Com1")));
    // The port never opened, so the status bar must not claim a connection.
    QVERIFY(!m_fx->window().isOnline());
    QVERIFY(statusText().endsWith(QStringLiteral(" - (Offline)")));
}

void MainWindowTest::exitButtonEndsOrCancels()
{
    Varnel &window = start();
    auto *exit = child<QPushButton>("cmdExit");

    exit->setText(QStringLiteral("Cancel"));
    window.state().SearchActive = true;
    QTest::mouseClick(exit, Qt::LeftButton);
    QVERIFY(!window.state().SearchActive);
    QCOMPARE(window.state().CancelPresses, 1);
    QVERIFY(window.isVisible());
    QVERIFY(!window.isEnding());

    exit->setText(QStringLiteral("E&xit"));
    QTest::mouseClick(exit, Qt::LeftButton);
    QVERIFY(window.isEnding());
    QVERIFY(!window.isVisible());
}

void MainWindowTest::enterPressesInitialiseUnlessAButtonHasFocus_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("pressesInitialise");

    // Every control but a button passes Enter on to the window; the
    // directory list with a folder highlighted opens nothing.
    for (const auto &[name, key] : std::initializer_list<std::pair<const char *, int>> {
             {"Return", Qt::Key_Return}, {"keypad Enter", Qt::Key_Enter}}) {
        for (const char *control : {"txtSearchSpec", "filList", "dirList", "drvList", "SetBank", "RamOnly"})
            QTest::addRow("%s in %s", name, control) << control << key << true;
        QTest::addRow("%s on EraseAll", name) << "EraseAll" << key << false;
    }
}

void MainWindowTest::enterPressesInitialiseUnlessAButtonHasFocus()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(bool, pressesInitialise);
    QDir(m_fx->home().path()).mkpath(QStringLiteral("sub"));
    QFile file(QDir(m_fx->home().path()).filePath(QStringLiteral("prog.Hex")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    Varnel &window = start();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *init = child<QPushButton>("Inithc11");
    int initClicks = 0;
    // Counted, not run: Initialise itself is tested elsewhere.
    init->disconnect(&window);
    connect(init, &QPushButton::clicked, this, [&] { ++initClicks; });
    auto *dirs = child<DirList>("dirList");
    dirs->setListIndex(0); // "sub" highlighted
    child<FileList>("filList")->setCurrentRow(0);

    QWidget *control = window.findChild<QWidget *>(focus);
    QVERIFY(control);
    control->setFocus();
    QTRY_VERIFY(control->hasFocus() || control->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QCOMPARE(initClicks, pressesInitialise ? 1 : 0);
    QCOMPARE(dirs->Path(), m_fx->home().path());
    if (!pressesInitialise)
        QCOMPARE(child<QLabel>("Label1")->text(), QStringLiteral("Erase disabled in this version."));
}

void MainWindowTest::patternBoxFiltersTheFileList()
{
    for (const char *name : {"prog.hex", "PROG.HEX", "boot.s19", "notes.txt"}) {
        QFile file(QDir(m_fx->home().path()).filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    start();
    auto *files = child<FileList>("filList");
    auto *pattern = child<QLineEdit>("txtSearchSpec");
    const auto listed = [files] {
        QStringList names;
        for (int i = 0; i < files->ListCount(); ++i)
            names << files->List(i);
        return names;
    };
    QCOMPARE(listed(), (QStringList{"PROG.HEX", "prog.hex"})); // the pattern ignores case

    pattern->setFocus();
    QTRY_COMPARE(pattern->selectedText(), QStringLiteral("*.Hex")); // focus selects the whole text
    QTest::keyClicks(pattern, QStringLiteral("*.s19;*.txt"));
    QCOMPARE(listed(), (QStringList{"boot.s19", "notes.txt"}));
    pattern->clear();
    QCOMPARE(files->Pattern(), QString());
    QCOMPARE(listed().size(), 4);
}

void MainWindowTest::highlightedDirectoryBecomesCurrentOnFocusLoss()
{
    QDir(m_fx->home().path()).mkpath(QStringLiteral("sub"));
    QFile file(QDir(m_fx->home().path()).filePath(QStringLiteral("sub/inner.hex")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    start();
    QVERIFY(QTest::qWaitForWindowActive(&m_fx->window()));
    auto *dirs = child<DirList>("dirList");
    dirs->setFocus();
    QCOMPARE(dirs->List(0), QDir(m_fx->home().path()).filePath(QStringLiteral("sub")));
    dirs->setListIndex(0);
    QCOMPARE(dirs->Path(), m_fx->home().path()); // a highlight alone opens nothing

    child<QPushButton>("cmdSearch")->setFocus();
    QCOMPARE(dirs->Path(), QDir(m_fx->home().path()).filePath(QStringLiteral("sub")));
    QCOMPARE(child<FileList>("filList")->Path(), dirs->Path());
    QCOMPARE(child<FileList>("filList")->List(0), QStringLiteral("inner.hex"));
}

void MainWindowTest::unreadableDriveIsPutBack()
{
    start();
    auto *drives = child<DriveList>("drvList");
    auto *dirs = child<DirList>("dirList");
    const QString before = drives->Drive();
    // A volume that has gone away (a stick pulled out) behaves like a drive
    // without a medium: the directory list cannot go there.
    drives->addItem(QStringLiteral("/nonexistent-volume [gone]"));
    drives->setCurrentIndex(drives->count() - 1);
    QCOMPARE(dirs->Path(), m_fx->home().path());
    QCOMPARE(drives->Drive(), before);
    QVERIFY(m_fx->boxes().warnings.isEmpty());
}

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
