// The main window's start-up from the settings store, its menus and the
// Exit/Cancel button, on real widgets and a real settings file; what runs
// while a transfer and a search run together, against a simulated target.
#include "browser/dirlist.h"
#include "browser/drivelist.h"
#include "browser/filelist.h"
#include "browser/filesearch.h"
#include "browser/foundfileslist.h"
#include "mainwin/statusbar.h"
#include "mainwin/mainwindow.h"
#include "mainwin/settingsdialog.h"
#include "tests/support/loaderfixture.h"
#include "tests/support/searchhook.h"
#include "tests/support/windowfixture.h"
#include "tools/hc11sim/target.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>

using hc11sim::Phase;

namespace {

const QString Properties = QStringLiteral("Properties");
const QString ExitCaption = QStringLiteral("E&xit");
const QString CancelCaption = QStringLiteral("Cancel");

// A loader that takes the command and the first bytes of the file and then
// falls silent: a Send waits for the next echo until it is cancelled.
hc11sim::Options fallsSilent()
{
    hc11sim::Options options = answeringLoader();
    options.silentAfter = 4;
    return options;
}

// A window showing a tree to search, with its file to send selected: the
// walk enters "tree/b" first, then "tree/a".
class BusyWindow
{
public:
    explicit BusyWindow(hc11sim::Options target)
        : f(target)
    {
        f.writeFile(QStringLiteral("tree/prog.hex"), sRecordFile(patternBytes(200)));
        for (const char *name : {"tree/r.hex", "tree/a/a1.hex", "tree/b/b1.hex"})
            f.writeFile(QLatin1String(name), "S9030000FC\n");
        MainWindow &window = f.start();
        window.findChild<QLineEdit *>(QStringLiteral("txtSearchSpec"))->setText(QStringLiteral("*.hex"));
        window.findChild<DirList *>(QStringLiteral("dirList"))->setPath(tree());
        auto *files = window.findChild<FileList *>(QStringLiteral("filList"));
        const QList<QListWidgetItem *> items = files->findItems(QStringLiteral("prog.hex"), Qt::MatchExactly);
        if (items.isEmpty())
            qFatal("prog.hex is not listed");
        files->setCurrentItem(items.first());
    }

    QString tree(const QString &relative = {})
    {
        return QDir(f.home().path()).filePath(QStringLiteral("tree/") + relative);
    }

    // Starts a Send; returns once its file bytes reach the target and the
    // window has heard that the port is open (or, from a board that answers
    // everything, that the Send is over).
    bool startSend()
    {
        QTest::mouseClick(f.button("Send2hc11"), Qt::LeftButton);
        return QTest::qWaitFor([this] {
            return !f.received(Phase::Load).isEmpty() && (f.window().isOnline() || !f.window().engine().isBusy());
        }, 60'000);
    }

    // Runs `action` in the window as the walk is about to enter `dir`.
    void onceAt(const QString &dir, std::function<void()> action)
    {
        onceAtDirectory(f.window().search(), &f.window(), dir, std::move(action));
    }

    // Searches the tree for "*.hex"; returns once the search has ended.
    bool search()
    {
        QSignalSpy ended(&f.window().search(), &FileSearch::finished);
        QTest::mouseClick(f.button("cmdSearch"), Qt::LeftButton);
        return !ended.isEmpty() || ended.wait(60'000);
    }

    QStringList found()
    {
        return f.window().findChild<FoundFilesList *>(QStringLiteral("lstFoundFiles"))->paths();
    }

    LoaderFixture f;
};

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
    void exitButtonEndsOrCancels_data();
    void exitButtonEndsOrCancels();
    void sendDuringASearchKeepsItsCancel_data();
    void sendDuringASearchKeepsItsCancel();
    void settingsChangedDuringATransferApplyToTheNext();
    void resetUartDuringATransferSaysThePortIsInUse();
    void enterPressesInitialiseUnlessAButtonHasFocus_data();
    void enterPressesInitialiseUnlessAButtonHasFocus();
    void patternBoxFiltersTheFileList();
    void highlightedDirectoryBecomesCurrentOnFocusLoss();
    void unreadableDriveIsPutBack();

private:
    MainWindow &start();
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

MainWindow &MainWindowTest::start()
{
    return m_fx->start();
}

void MainWindowTest::startsOnAnEmptyStore()
{
    MainWindow &window = start();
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
    QCOMPARE(child<DirList>("dirList")->path(), QDir::currentPath());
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

    MainWindow &window = start();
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
    MainWindow &window = start();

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

void MainWindowTest::exitButtonEndsOrCancels_data()
{
    QTest::addColumn<bool>("searching");
    QTest::addColumn<bool>("sending");

    QTest::newRow("nothing runs") << false << false;
    QTest::newRow("a search") << true << false;
    QTest::newRow("a Send") << false << true;
    QTest::newRow("a Send started during a search") << true << true;
}

void MainWindowTest::exitButtonEndsOrCancels()
{
    QFETCH(bool, searching);
    QFETCH(bool, sending);
    BusyWindow busy(fallsSilent());
    LoaderFixture &f = busy.f;
    QPushButton *exit = f.button("cmdExit");
    QString caption;
    const auto press = [&] {
        if (sending)
            QVERIFY(busy.startSend());
        caption = exit->text();
        QTest::mouseClick(exit, Qt::LeftButton);
    };

    if (searching) {
        busy.onceAt(busy.tree(QStringLiteral("b")), press);
        QVERIFY(busy.search());
    } else {
        press();
    }

    if (!searching && !sending) {
        QCOMPARE(caption, ExitCaption);
        QVERIFY(f.window().isEnding());
        QVERIFY(!f.window().isVisible());
        return;
    }
    // One press stopped whatever ran, and the program goes on.
    QCOMPARE(caption, CancelCaption);
    QVERIFY(f.waitIdle());
    QVERIFY(!f.window().isEnding());
    QVERIFY(f.window().isVisible());
    if (searching) {
        QVERIFY2(busy.found().isEmpty(), qPrintable(busy.found().join(u' ')));
        QCOMPARE(f.button("cmdSearch")->text(), QStringLiteral("&Reset"));
    }
    if (sending)
        QCOMPARE(f.message(), QStringLiteral("Send Cancelled"));
    QVERIFY2(f.boxes().warnings.isEmpty(), qPrintable(f.boxes().warnings.join(u'\n')));
    QVERIFY(!f.window().activity());
    QCOMPARE(exit->text(), ExitCaption);
}

void MainWindowTest::sendDuringASearchKeepsItsCancel_data()
{
    QTest::addColumn<bool>("searchEndsFirst");

    QTest::newRow("the search ends first") << true;
    QTest::newRow("the Send ends first") << false;
}

void MainWindowTest::sendDuringASearchKeepsItsCancel()
{
    QFETCH(bool, searchEndsFirst);
    // Sent to a silent board the Send runs until cancelled; to an answering
    // one it ends by itself while the walk waits.
    BusyWindow busy(searchEndsFirst ? fallsSilent() : answeringLoader());
    LoaderFixture &f = busy.f;
    QPushButton *exit = f.button("cmdExit");
    QString captionAfterSend;
    busy.onceAt(busy.tree(QStringLiteral("b")), [&] {
        // The transfer buttons stay available during a search.
        QVERIFY(f.button("Send2hc11")->isEnabled());
        QVERIFY(busy.startSend());
        if (searchEndsFirst)
            return;
        QVERIFY(f.waitIdle());
        QCOMPARE(f.message(), QStringLiteral("Send Complete"));
        captionAfterSend = exit->text();
        QTest::mouseClick(exit, Qt::LeftButton); // stops the search
    });
    QVERIFY(busy.search());

    if (!searchEndsFirst) {
        // The search still ran when the Send ended: Cancel stayed, and
        // stopped the search.
        QCOMPARE(captionAfterSend, CancelCaption);
        QVERIFY(busy.found().isEmpty());
        QCOMPARE(exit->text(), ExitCaption);
        QVERIFY(!f.window().isEnding());
        return;
    }
    // The search is through; the Send still runs, and its Cancel with it.
    QCOMPARE(busy.found(), (QStringList{busy.tree(QStringLiteral("b/b1.hex")), busy.tree(QStringLiteral("a/a1.hex")),
                                        busy.tree(QStringLiteral("prog.hex")), busy.tree(QStringLiteral("r.hex"))}));
    QVERIFY(f.window().engine().isBusy());
    QCOMPARE(exit->text(), CancelCaption);
    QVERIFY(exit->isEnabled());
    QTest::mouseClick(exit, Qt::LeftButton);
    QVERIFY(f.waitIdle());
    QVERIFY(!f.window().isEnding());
    QVERIFY(f.window().isVisible());
    QCOMPARE(f.message(), QStringLiteral("Send Cancelled"));
    QCOMPARE(exit->text(), ExitCaption);
}

void MainWindowTest::settingsChangedDuringATransferApplyToTheNext()
{
    BusyWindow busy(fallsSilent());
    LoaderFixture &f = busy.f;
    QVERIFY(busy.startSend());
    const QByteArray before = f.received(Phase::Load);

    // The menu opens the dialog while the Send waits; OK picks Com2 at
    // 19200 baud.
    bool edited = false;
    QTimer::singleShot(0, &f.window(), [&] {
        auto *dialog = f.window().findChild<SettingsDialog *>();
        QVERIFY(dialog);
        dialog->findChild<QComboBox *>(QStringLiteral("cboPort"))->setCurrentIndex(1);
        auto *speed = dialog->findChild<QComboBox *>(QStringLiteral("cboSpeed"));
        speed->setCurrentIndex(speed->findText(QStringLiteral("19200")));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("cmdOK")), Qt::LeftButton);
        edited = true;
        if (dialog->isVisible())
            dialog->reject();
    });
    f.window().findChild<QAction *>(QStringLiteral("mnuOptSettings"))->trigger();
    QVERIFY(edited);
    QVERIFY2(f.boxes().warnings.isEmpty(), qPrintable(f.boxes().warnings.join(u'\n')));
    QCOMPARE(f.home().value(Properties, QStringLiteral("CommPort")), QStringLiteral("2"));
    QCOMPARE(f.home().value(Properties, QStringLiteral("Settings")), QStringLiteral("19200,n,8,1"));

    // The running Send keeps its line: still Com1, open, at 9600 baud.
    QVERIFY(f.window().engine().isBusy());
    QVERIFY(f.window().isOnline());
    QCOMPARE(f.window().findChild<StatusBar *>(QStringLiteral("StatusBar1"))->simpleText(),
             QStringLiteral("Current settings:  Com1 @ 9600 baud - HC11F1 - (Online)"));
    QTest::mouseClick(f.button("cmdExit"), Qt::LeftButton);
    QVERIFY(f.waitIdle());
    QCOMPARE(f.message(), QStringLiteral("Send Cancelled"));
    QVERIFY(f.received(Phase::Load).startsWith(before));
    QCOMPARE(f.window().findChild<StatusBar *>(QStringLiteral("StatusBar1"))->simpleText(),
             QStringLiteral("Current settings:  Com2 @ 19200 baud - HC11F1 - (Offline)"));

    // The next one uses them: Com2 has no device here.
    const qsizetype received = f.receivedAll().size();
    f.click("Send2hc11");
    QCOMPARE(f.boxes().warnings.size(), 1);
    QVERIFY2(f.boxes().warnings.first().contains(QStringLiteral("Com2")), qPrintable(f.boxes().warnings.first()));
    QCOMPARE(f.receivedAll().size(), received);
}

void MainWindowTest::resetUartDuringATransferSaysThePortIsInUse()
{
    BusyWindow busy(fallsSilent());
    LoaderFixture &f = busy.f;
    QVERIFY(busy.startSend());

    f.window().findChild<QAction *>(QStringLiteral("mnuOptRstUart"))->trigger();
    QCOMPARE(f.boxes().warnings.size(), 1);
    QVERIFY2(f.boxes().warnings.first().contains(QStringLiteral("Com1 is in use")),
             qPrintable(f.boxes().warnings.first()));
    // The Send goes on as before.
    QVERIFY(f.window().engine().isBusy());
    QVERIFY(f.window().isOnline());
    QCOMPARE(f.button("cmdExit")->text(), CancelCaption);
    QTest::mouseClick(f.button("cmdExit"), Qt::LeftButton);
    QVERIFY(f.waitIdle());
    QCOMPARE(f.message(), QStringLiteral("Send Cancelled"));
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
    MainWindow &window = start();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *init = child<QPushButton>("Inithc11");
    int initClicks = 0;
    // Counted, not run: Initialise itself is tested elsewhere.
    init->disconnect(&window);
    connect(init, &QPushButton::clicked, this, [&] { ++initClicks; });
    auto *dirs = child<DirList>("dirList");
    dirs->setHighlightedIndex(0); // "sub" highlighted
    child<FileList>("filList")->setCurrentRow(0);

    QWidget *control = window.findChild<QWidget *>(focus);
    QVERIFY(control);
    control->setFocus();
    QTRY_VERIFY(control->hasFocus() || control->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QCOMPARE(initClicks, pressesInitialise ? 1 : 0);
    QCOMPARE(dirs->path(), m_fx->home().path());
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
    QCOMPARE(dirs->entryPath(0), QDir(m_fx->home().path()).filePath(QStringLiteral("sub")));
    dirs->setHighlightedIndex(0);
    QCOMPARE(dirs->path(), m_fx->home().path()); // a highlight alone opens nothing

    child<QPushButton>("cmdSearch")->setFocus();
    QCOMPARE(dirs->path(), QDir(m_fx->home().path()).filePath(QStringLiteral("sub")));
    QCOMPARE(child<FileList>("filList")->Path(), dirs->path());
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
    QCOMPARE(dirs->path(), m_fx->home().path());
    QCOMPARE(drives->Drive(), before);
    QVERIFY(m_fx->boxes().warnings.isEmpty());
}

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
