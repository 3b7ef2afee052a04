// The settings dialog: what it selects from the port and the store, what OK
// applies and stores, and what Cancel and a refusal leave alone.
#include "mainwin/statusbar.h"
#include "mainwin/mainwindow.h"
#include "mainwin/settingsdialog.h"
#include "tests/support/windowfixture.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

const QString Properties = QStringLiteral("Properties");
const QStringList StoredKeys = {QStringLiteral("Settings"), QStringLiteral("CommPort"), QStringLiteral("Handshaking"),
                                QStringLiteral("Echo"), QStringLiteral("CPU")};

} // namespace

class SettingsDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loadSelectsWhatThePortHolds_data();
    void loadSelectsWhatThePortHolds();
    void okAppliesAndStoresEverything();
    void okWithoutChangesWritesTheSameSettingsBack_data();
    void okWithoutChangesWritesTheSameSettingsBack();
    void cancelTouchesNeitherPortNorStore();
    void refusedLineSettingsKeepTheDialogOpen_data();
    void refusedLineSettingsKeepTheDialogOpen();
    void portEntriesShowTheirDevice();
    void tabEntersAnOptionGroupOnTheSelectedOption_data();
    void tabEntersAnOptionGroupOnTheSelectedOption();

private:
    MainWindow &start();
    // Opens the dialog modally as the menu does, runs edit on it once it is
    // shown, and returns when the dialog has closed or edit has run.
    void withDialog(const std::function<void(SettingsDialog &)> &edit);
    template<typename T> static T *child(QWidget *in, const char *name)
    {
        T *found = in->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no child %s", name);
        return found;
    }
    static void choose(SettingsDialog &dialog, const char *list, const QString &text)
    {
        auto *box = child<QComboBox>(&dialog, list);
        const int index = box->findText(text);
        QVERIFY2(index >= 0, qPrintable(text));
        box->setCurrentIndex(index);
    }
    void expectNothingStored() const
    {
        for (const QString &key : StoredKeys)
            QVERIFY2(!m_fx->home().contains(Properties, key), qPrintable(key));
    }

    std::unique_ptr<WindowFixture> m_fx;
};

void SettingsDialogTest::init()
{
    m_fx = std::make_unique<WindowFixture>();
}

void SettingsDialogTest::cleanup()
{
    m_fx.reset();
}

MainWindow &SettingsDialogTest::start()
{
    return m_fx->start();
}

void SettingsDialogTest::withDialog(const std::function<void(SettingsDialog &)> &edit)
{
    bool ran = false;
    QTimer::singleShot(0, this, [&] {
        SettingsDialog &dialog = *m_fx->window().findChild<SettingsDialog *>();
        QVERIFY(dialog.isVisible());
        edit(dialog);
        ran = true;
        // A check that kept the dialog open still has to end the modal loop.
        if (dialog.isVisible())
            dialog.reject();
    });
    m_fx->window().findChild<QAction *>(QStringLiteral("mnuOptSettings"))->trigger();
    QVERIFY(ran);
    QVERIFY(!m_fx->window().findChild<SettingsDialog *>());
}

void SettingsDialogTest::loadSelectsWhatThePortHolds_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("handshaking");
    QTest::addColumn<QStringList>("selection"); // speed, parity, data bits, stop bits
    QTest::addColumn<int>("flow");

    QTest::newRow("9600,o,8,1") << "9600,o,8,1" << "0" << QStringList{"9600", "Odd", "8", "1"} << 0;
    QTest::newRow("115200,e,7,2 RTS") << "115200,e,7,2" << "2" << QStringList{"115200", "Even", "7", "2"} << 2;
    QTest::newRow("speed not in the list") << "31250,n,8,1" << "3" << QStringList{"31250", "None", "8", "1"} << 3;
    QTest::newRow("110,s,6,2") << "110,s,6,2" << "1" << QStringList{"110", "Space", "6", "2"} << 1;
    QTest::newRow("300,m,5,1") << "300,m,5,1" << "0" << QStringList{"300", "Mark", "5", "1"} << 0;
}

void SettingsDialogTest::loadSelectsWhatThePortHolds()
{
    QFETCH(QString, settings);
    QFETCH(QString, handshaking);
    QFETCH(QStringList, selection);
    QFETCH(int, flow);
    m_fx->home().setValue(Properties, QStringLiteral("Settings"), settings);
    m_fx->home().setValue(Properties, QStringLiteral("Handshaking"), handshaking);
    m_fx->home().setValue(Properties, QStringLiteral("CommPort"), QStringLiteral("12"));
    m_fx->home().setValue(Properties, QStringLiteral("CPU"), QStringLiteral("HC11A1"));
    start();
    QVERIFY(m_fx->boxes().warnings.isEmpty());

    withDialog([&](SettingsDialog &dialog) {
        QCOMPARE(child<QComboBox>(&dialog, "cboSpeed")->currentText(), selection[0]);
        QCOMPARE(child<QComboBox>(&dialog, "cboParity")->currentText(), selection[1]);
        QCOMPARE(child<QComboBox>(&dialog, "cboDataBits")->currentText(), selection[2]);
        QCOMPARE(child<QComboBox>(&dialog, "cboStopBits")->currentText(), selection[3]);
        QCOMPARE(child<QComboBox>(&dialog, "cboPort")->currentText(), QStringLiteral("Com12"));
        QCOMPARE(child<QComboBox>(&dialog, "cboCPU")->currentText(), QStringLiteral("HC11A1"));
        QVERIFY(child<QRadioButton>(&dialog, qPrintable(QStringLiteral("optFlow%1").arg(flow)))->isChecked());
        QVERIFY(child<QRadioButton>(&dialog, "optEcho0")->isChecked());
        QCOMPARE(child<QComboBox>(&dialog, "cboPort")->count(), 16);
        // The lists as the user sees them, whatever is selected.
        const auto entries = [&dialog](const char *list) {
            auto *box = child<QComboBox>(&dialog, list);
            QStringList texts;
            for (int i = 0; i < box->count(); ++i)
                texts << box->itemText(i);
            return texts;
        };
        QCOMPARE(entries("cboParity"), (QStringList{"Even", "Odd", "None", "Mark", "Space"}));
        QCOMPARE(entries("cboStopBits"), (QStringList{"1", "1.5", "2"}));
        QCOMPARE(entries("cboDataBits"), (QStringList{"4", "5", "6", "7", "8"}));
        QCOMPARE(entries("cboCPU"), (QStringList{"HC11A0", "HC11A1", "HC11E9", "HC11F1"}));
    });
}

void SettingsDialogTest::okAppliesAndStoresEverything()
{
    MainWindow &window = start();
    withDialog([&](SettingsDialog &dialog) {
        choose(dialog, "cboPort", QStringLiteral("Com3"));
        choose(dialog, "cboSpeed", QStringLiteral("19200"));
        choose(dialog, "cboParity", QStringLiteral("Odd"));
        choose(dialog, "cboDataBits", QStringLiteral("7"));
        choose(dialog, "cboStopBits", QStringLiteral("2"));
        choose(dialog, "cboCPU", QStringLiteral("HC11E9"));
        QTest::mouseClick(child<QRadioButton>(&dialog, "optFlow2"), Qt::LeftButton);
        QTest::mouseClick(child<QRadioButton>(&dialog, "optEcho1"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(&dialog, "cmdOK"), Qt::LeftButton);
    });
    QVERIFY(m_fx->boxes().warnings.isEmpty());

    QCOMPARE(m_fx->home().value(Properties, QStringLiteral("Settings")), QStringLiteral("19200,o,7,2"));
    QCOMPARE(m_fx->home().value(Properties, QStringLiteral("CommPort")), QStringLiteral("3"));
    QCOMPARE(m_fx->home().value(Properties, QStringLiteral("Handshaking")), QStringLiteral("2"));
    QCOMPARE(m_fx->home().value(Properties, QStringLiteral("Echo")), QStringLiteral("True"));
    QCOMPARE(m_fx->home().value(Properties, QStringLiteral("CPU")), QStringLiteral("HC11E9"));

    QCOMPARE(window.settings().port, 3);
    QCOMPARE(window.settings().line.toString(), QStringLiteral("19200,o,7,2"));
    QCOMPARE(int(window.settings().flow), 2);
    QCOMPARE(m_fx->window().settings().cpu, QStringLiteral("HC11E9"));
    QCOMPARE(m_fx->window().settings().echo, true);
    QCOMPARE(window.findChild<StatusBar *>(QStringLiteral("StatusBar1"))->simpleText(),
             QStringLiteral("Current settings:  Com3 @ 19200 baud - HC11E9 - (Offline)"));

    // A new run starts from what was stored.
    MainWindow &again = start();
    QCOMPARE(again.settings().line.toString(), QStringLiteral("19200,o,7,2"));
    QCOMPARE(again.settings().port, 3);
    QCOMPARE(int(again.settings().flow), 2);
    QCOMPARE(m_fx->window().settings().cpu, QStringLiteral("HC11E9"));
}

void SettingsDialogTest::okWithoutChangesWritesTheSameSettingsBack_data()
{
    // Every parity and stop bits value a device here runs with, and a speed
    // the list does not offer.
    QTest::addColumn<QString>("settings");

    for (const char *text : {"9600,o,8,1", "115200,e,7,2", "110,s,6,2", "300,m,5,1", "31250,n,8,1"})
        QTest::newRow(text) << QString::fromLatin1(text);
}

void SettingsDialogTest::okWithoutChangesWritesTheSameSettingsBack()
{
    QFETCH(QString, settings);
    m_fx->home().setValue(Properties, QStringLiteral("Settings"), settings);
    MainWindow &window = start();
    withDialog([&](SettingsDialog &dialog) {
        QTest::mouseClick(child<QPushButton>(&dialog, "cmdOK"), Qt::LeftButton);
    });
    QVERIFY2(m_fx->boxes().warnings.isEmpty(), qPrintable(m_fx->boxes().warnings.join('\n')));
    QCOMPARE(window.settings().line.toString(), settings);
    QCOMPARE(m_fx->home().value(Properties, QStringLiteral("Settings")), settings);
    QCOMPARE(m_fx->home().value(Properties, QStringLiteral("Echo")), QStringLiteral("False"));
    QCOMPARE(m_fx->home().value(Properties, QStringLiteral("CPU")), QStringLiteral("HC11F1"));
}

void SettingsDialogTest::cancelTouchesNeitherPortNorStore()
{
    MainWindow &window = start();
    withDialog([&](SettingsDialog &dialog) {
        choose(dialog, "cboPort", QStringLiteral("Com5"));
        choose(dialog, "cboSpeed", QStringLiteral("300"));
        choose(dialog, "cboParity", QStringLiteral("Mark"));
        choose(dialog, "cboDataBits", QStringLiteral("6"));
        choose(dialog, "cboStopBits", QStringLiteral("2"));
        choose(dialog, "cboCPU", QStringLiteral("HC11A0"));
        QTest::mouseClick(child<QRadioButton>(&dialog, "optFlow1"), Qt::LeftButton);
        QTest::mouseClick(child<QRadioButton>(&dialog, "optEcho1"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(&dialog, "cmdCancel"), Qt::LeftButton);
    });
    QCOMPARE(window.settings().line.toString(), QStringLiteral("9600,n,8,1"));
    QCOMPARE(window.settings().port, 1);
    QCOMPARE(int(window.settings().flow), 0);
    QCOMPARE(m_fx->window().settings().echo, false);
    QCOMPARE(m_fx->window().settings().cpu, QStringLiteral("HC11F1"));
    expectNothingStored();

    // The next load selects the port's values again, not the dropped edits.
    QCOMPARE(QString::number(window.settings().line.speed), QStringLiteral("9600"));
    QCOMPARE(window.settings().portLabel(), QStringLiteral("Com1"));
}

void SettingsDialogTest::refusedLineSettingsKeepTheDialogOpen_data()
{
    QTest::addColumn<QString>("dataBits");
    QTest::addColumn<QString>("stopBits");
    QTest::addColumn<QString>("reason");

    QTest::newRow("4 data bits") << "4" << "1" << "4 data bits";
    QTest::newRow("1.5 stop bits") << "8" << "1.5" << "1.5 stop bits";
}

void SettingsDialogTest::refusedLineSettingsKeepTheDialogOpen()
{
    QFETCH(QString, dataBits);
    QFETCH(QString, stopBits);
    QFETCH(QString, reason);
    MainWindow &window = start();
    withDialog([&](SettingsDialog &dialog) {
        choose(dialog, "cboDataBits", dataBits);
        choose(dialog, "cboStopBits", stopBits);
        QTest::mouseClick(child<QRadioButton>(&dialog, "optEcho1"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(&dialog, "cmdOK"), Qt::LeftButton);
        QVERIFY(dialog.isVisible());
        QCOMPARE(child<QComboBox>(&dialog, "cboDataBits")->currentText(), dataBits); // the user's edits stay
    });
    QCOMPARE(m_fx->boxes().warnings.size(), 1);
    QVERIFY2(m_fx->boxes().warnings.first().contains(reason), qPrintable(m_fx->boxes().warnings.first()));
    QCOMPARE(window.settings().line.toString(), QStringLiteral("9600,n,8,1"));
    QCOMPARE(m_fx->window().settings().echo, false); // a refused OK applies nothing
    QCOMPARE(m_fx->window().settings().cpu, QStringLiteral("HC11F1"));
    expectNothingStored();
}

void SettingsDialogTest::portEntriesShowTheirDevice()
{
    m_fx->home().mapPort(2, QStringLiteral("/dev/ttyUSB7"));
    start();
    // Named after start-up (an adapter plugged in meanwhile): the dialog,
    // loaded at start-up, still shows it.
    m_fx->home().mapPort(3, QStringLiteral("/dev/ttyACM4"));
    withDialog([&](SettingsDialog &dialog) {
        auto *ports = child<QComboBox>(&dialog, "cboPort");
        QCOMPARE(ports->itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("/dev/ttyUSB7"));
        QCOMPARE(ports->itemData(2, Qt::ToolTipRole).toString(), QStringLiteral("/dev/ttyACM4"));
    });
}

void SettingsDialogTest::tabEntersAnOptionGroupOnTheSelectedOption_data()
{
    QTest::addColumn<int>("flow");
    QTest::addColumn<bool>("echo");

    QTest::newRow("None, echo off (the first options)") << 0 << false;
    QTest::newRow("Xon/Xoff, echo on") << 1 << true;
    QTest::newRow("RTS, echo off") << 2 << false;
    QTest::newRow("Xon/RTS, echo on (the first in the tab order)") << 3 << true;
}

void SettingsDialogTest::tabEntersAnOptionGroupOnTheSelectedOption()
{
    QFETCH(int, flow);
    QFETCH(bool, echo);
    m_fx->home().setValue(Properties, QStringLiteral("Handshaking"), QString::number(flow));
    start();
    withDialog([&](SettingsDialog &dialog) {
        dialog.findChild<QRadioButton *>(echo ? QStringLiteral("optEcho1") : QStringLiteral("optEcho0"))->setChecked(true);
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        const auto option = [&dialog](const char *group, int index) {
            return dialog.findChild<QRadioButton *>(QStringLiteral("%1%2").arg(QLatin1String(group)).arg(index));
        };
        const auto press = [](int key, Qt::KeyboardModifiers modifiers = {}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
            return QApplication::focusWidget();
        };
        QWidget *tabs = dialog.findChild<QWidget *>(QStringLiteral("tabSettings"));
        QWidget *ok = dialog.findChild<QWidget *>(QStringLiteral("cmdOK"));
        tabs->setFocus();
        QTRY_VERIFY(tabs->hasFocus());

        // Each group is one stop, entered on its selected option both ways.
        QCOMPARE(press(Qt::Key_Tab), option("optFlow", flow));
        QCOMPARE(press(Qt::Key_Tab), option("optEcho", echo ? 1 : 0));
        QCOMPARE(press(Qt::Key_Tab), ok);
        QCOMPARE(press(Qt::Key_Backtab, Qt::ShiftModifier), option("optEcho", echo ? 1 : 0));
        QCOMPARE(press(Qt::Key_Backtab, Qt::ShiftModifier), option("optFlow", flow));
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(tabs->hasFocus()); // through its tab bar

        // An arrow key selects the next option; Tab then enters on that one.
        QCOMPARE(press(Qt::Key_Tab), option("optFlow", flow));
        const int moved = flow == 3 ? 2 : flow + 1;
        QCOMPARE(press(flow == 3 ? Qt::Key_Up : Qt::Key_Down), option("optFlow", moved));
        QVERIFY(option("optFlow", moved)->isChecked());
        QCOMPARE(press(Qt::Key_Tab), option("optEcho", echo ? 1 : 0));
        QCOMPARE(press(Qt::Key_Backtab, Qt::ShiftModifier), option("optFlow", moved));
    });
}

QTEST_MAIN(SettingsDialogTest)
#include "tst_settingsdialog.moc"
