// Places, sizes, captions, tooltips and colours of the main window, the
// settings dialog and the About box, against the design's figures in twips
// (15 to a pixel) and colours as &H00BBGGRR&. A drift in a form shows here.
#include "mainwin/about.h"
#include "mainwin/mainwindow.h"
#include "serial/portmap.h"
#include "mainwin/settingsdialog.h"
#include "mainwin/settingsdialog.h"
#include "tests/support/messagerecorder.h"
#include "tests/support/testhome.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>

#include <memory>

namespace {

constexpr int TwipsPerPixel = 15;

QRect twips(int x, int y, int w, int h)
{
    return {x / TwipsPerPixel, y / TwipsPerPixel, w / TwipsPerPixel, h / TwipsPerPixel};
}

QColor stored(quint32 bgr)
{
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

QString captionOf(QWidget *widget)
{
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->text();
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text();
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        return edit->text();
    if (auto *group = qobject_cast<QGroupBox *>(widget))
        return group->title();
    if (auto *text = qobject_cast<QTextEdit *>(widget))
        return text->toPlainText();
    return {};
}

} // namespace

class LayoutTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void mainWindow();
    void mainWindowControls_data();
    void mainWindowControls();
    void mainWindowColours_data();
    void mainWindowColours();
    void mainWindowMenus();
    void mainWindowTabOrder();
    void aboutBoxTabMovesTheFocus();
    void settingsDialog();
    void settingsDialogControls_data();
    void settingsDialogControls();
    void aboutBox_data();
    void aboutBox();

private:
    QWidget *find(QWidget *in, const QString &name) const
    {
        auto *widget = in->findChild<QWidget *>(name);
        if (!widget)
            qFatal("no control %s", qPrintable(name));
        return widget;
    }

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<MessageRecorder> m_boxes;
    std::unique_ptr<MainWindow> m_window;
};

void LayoutTest::initTestCase()
{
    m_home = std::make_unique<TestHome>();
    m_home->enter();
    m_boxes = std::make_unique<MessageRecorder>();
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void LayoutTest::cleanupTestCase()
{
    m_window.reset();
    m_boxes.reset();
    m_home.reset();
}

void LayoutTest::mainWindow()
{
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Corvane"));
    QCOMPARE(m_window->centralWidget()->width() * TwipsPerPixel, 7140);
    QCOMPARE((m_window->centralWidget()->height() + m_window->statusBar()->height()) * TwipsPerPixel, 5145);
    QCOMPARE(m_window->statusBar()->height() * TwipsPerPixel, 300);
    QCOMPARE(m_window->statusBar()->geometry().bottom() + 1, m_window->height());
    QCOMPARE(m_window->minimumSize(), m_window->maximumSize()); // fixed border
    QCOMPARE(m_window->pos(), QPoint(1920 / TwipsPerPixel, 2175 / TwipsPerPixel));
    QCOMPARE(m_window->palette().color(QPalette::Window), stored(0x00008000));
    QCOMPARE(m_window->palette().color(QPalette::WindowText), stored(0x00C000C0));
    QVERIFY(m_window->font().bold());
    QVERIFY(!m_window->findChild<QWidget *>(QStringLiteral("Picture2"))->isVisible());
    QVERIFY(m_window->findChild<QWidget *>(QStringLiteral("Picture1"))->isVisible());
}

void LayoutTest::mainWindowControls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("tip");

    // The panels have been moved to the top-left corner and widened by start-up.
    QTest::newRow("Picture1") << "Picture1" << twips(0, 0, 7140, 3975) << "" << "";
    QTest::newRow("Picture2") << "Picture2" << twips(0, 0, 7140, 3135) << "" << "";
    QTest::newRow("cmdSearch") << "cmdSearch" << twips(4800, 120, 960, 360) << "&Search" << "Search for file, enter Criteria";
    QTest::newRow("cmdExit") << "cmdExit" << twips(6000, 120, 975, 375) << "E&xit" << "";
    QTest::newRow("RamOnly") << "RamOnly" << twips(4800, 720, 2175, 375) << "Tick for faster RAM loading (no FLASH)" << "Check for RAM only (no FLASH)";
    QTest::newRow("Autosend") << "Autosend" << twips(4800, 1200, 2175, 375) << "&Auto-Send" << "Initalise, send & verify selected file";
    QTest::newRow("Inithc11") << "Inithc11" << twips(4800, 1680, 2175, 375) << "&Initalise HC11" << "Initalise HC11 to receive file";
    QTest::newRow("Send2hc11") << "Send2hc11" << twips(4800, 2160, 975, 375) << "&Send file" << "Send selected file";
    QTest::newRow("Verhc11") << "Verhc11" << twips(6000, 2160, 975, 375) << "&Verify" << "Verify selected file";
    QTest::newRow("SetBank") << "SetBank" << twips(4800, 2760, 615, 315) << "" << "Bank Number";
    QTest::newRow("Label2") << "Label2" << twips(5520, 2760, 1455, 375) << "Select Flash Bank to Load" << "??? label";
    QTest::newRow("EraseAll") << "EraseAll" << twips(4800, 3240, 2175, 375) << "Erase All Flash" << "";
    QTest::newRow("Label4") << "Label4" << twips(2640, 3960, 4335, 375) << "" << "";
    QTest::newRow("Label1") << "Label1" << twips(240, 4200, 4215, 255) << "Progress....." << "";
    QTest::newRow("ProgressBar1") << "ProgressBar1" << twips(120, 4440, 6855, 255) << "" << "Progress indication";
    QTest::newRow("lblCriteria") << "lblCriteria" << twips(600, 120, 1335, 255) << "Search &Criteria:" << "";
    QTest::newRow("txtSearchSpec") << "txtSearchSpec" << twips(2160, 120, 2175, 285) << "*.Hex" << "Specify search";
    QTest::newRow("drvList") << "drvList" << twips(2160, 480, 2175, 315) << "" << "Select drive";
    QTest::newRow("filList") << "filList" << twips(120, 480, 1935, 3210) << "" << "Select a file to send";
    QTest::newRow("dirList") << "dirList" << twips(2160, 960, 2175, 2790) << "" << "Select directory";
    QTest::newRow("lblfound") << "lblfound" << twips(120, 120, 1095, 255) << "&Files Found:" << "";
    QTest::newRow("lblCount") << "lblCount" << twips(1200, 120, 1095, 255) << "0" << "";
    QTest::newRow("lstFoundFiles") << "lstFoundFiles" << twips(120, 360, 3375, 2595) << "" << "";
}

void LayoutTest::mainWindowControls()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    QFETCH(QString, caption);
    QFETCH(QString, tip);
    QWidget *control = find(m_window.get(), name);
    QCOMPARE(control->geometry(), place);
    if (!caption.isEmpty())
        QCOMPARE(captionOf(control), caption);
    QCOMPARE(control->toolTip(), tip);
}

void LayoutTest::mainWindowColours_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");
    QTest::addColumn<quint32>("colour");

    QTest::newRow("cmdSearch") << "cmdSearch" << int(QPalette::Button) << 0x00C0C0C0u;
    QTest::newRow("RamOnly") << "RamOnly" << int(QPalette::Window) << 0x00008000u;
    QTest::newRow("SetBank") << "SetBank" << int(QPalette::Base) << 0x00FFFFFFu;
    QTest::newRow("Label2") << "Label2" << int(QPalette::WindowText) << 0x00000000u;
    QTest::newRow("Label4") << "Label4" << int(QPalette::WindowText) << 0x00C0C0FFu;
    QTest::newRow("Label1") << "Label1" << int(QPalette::WindowText) << 0x0000FFFFu;
    QTest::newRow("Picture1") << "Picture1" << int(QPalette::Window) << 0x00008000u;
    QTest::newRow("Picture2") << "Picture2" << int(QPalette::Window) << 0x00008000u;
    QTest::newRow("lblCount") << "lblCount" << int(QPalette::Window) << 0x00008000u;
    QTest::newRow("txtSearchSpec") << "txtSearchSpec" << int(QPalette::Base) << 0x00FFFFFFu;
    QTest::newRow("drvList") << "drvList" << int(QPalette::Base) << 0x00FFFFFFu;
    QTest::newRow("dirList") << "dirList" << int(QPalette::Base) << 0x00FFFFFFu;
    QTest::newRow("filList") << "filList" << int(QPalette::Base) << 0x00FFFFFFu;
}

void LayoutTest::mainWindowColours()
{
    QFETCH(QString, name);
    QFETCH(int, role);
    QFETCH(quint32, colour);
    QCOMPARE(find(m_window.get(), name)->palette().color(QPalette::ColorRole(role)), stored(colour));
}

void LayoutTest::mainWindowMenus()
{
    const QList<std::pair<QString, QString>> items = {
        {"mnuFile", "&File"},           {"mnuFileExit", "E&xit"},      {"mnuOptions", "&Options"},
        {"mnuOptErase", "&Erase ALL Flash"}, {"mnuOptRstUart", "&Reset Uart"}, {"mnuOptSettings", "&Settings"},
        {"mnuHelp", "&Help"},           {"mnuHelpHelp", "&Help"},      {"mnuHelpAbout", "&About"}};
    for (const auto &[name, caption] : items) {
        if (auto *menu = m_window->findChild<QMenu *>(name))
            QCOMPARE(menu->title(), caption);
        else if (auto *action = m_window->findChild<QAction *>(name))
            QCOMPARE(action->text(), caption);
        else
            QFAIL(qPrintable(name));
    }
    QVERIFY(m_window->findChild<QAction *>(QStringLiteral("mnuOptErase"))->isCheckable());
}

void LayoutTest::mainWindowTabOrder()
{
    const QStringList order = {"cmdSearch", "txtSearchSpec", "filList", "dirList", "drvList", "Inithc11",
                               "Send2hc11", "Verhc11", "Autosend", "cmdExit", "SetBank", "RamOnly", "EraseAll"};
    for (int i = 0; i + 1 < order.size(); ++i) {
        QWidget *from = find(m_window.get(), order[i]);
        // lstFoundFiles sits between the browser and the buttons while its panel is hidden
        QWidget *next = from->nextInFocusChain();
        while (next->focusPolicy() == Qt::NoFocus || next->objectName() == QLatin1String("lstFoundFiles")
               || next->objectName().startsWith(QLatin1String("qt_")) || next->objectName().isEmpty())
            next = next->nextInFocusChain();
        QCOMPARE(next->objectName(), order[i + 1]);
    }
}

void LayoutTest::aboutBoxTabMovesTheFocus()
{
    // Command1, Text1, Text2 and round again: Tab in a text box moves on
    // rather than typing a tab character, and Shift+Tab goes back.
    About about(m_window.get());
    about.show();
    about.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&about));
    QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->window() == &about);
    auto *text1 = about.findChild<QTextEdit *>(QStringLiteral("Text1"));
    auto *text2 = about.findChild<QTextEdit *>(QStringLiteral("Text2"));
    const QString before1 = text1->toPlainText();
    const QString before2 = text2->toPlainText();
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Command1"));
    for (const char *next : {"Text1", "Text2", "Command1"}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QLatin1String(next));
    }
    for (const char *previous : {"Text2", "Text1"}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), QLatin1String(previous));
    }
    QCOMPARE(text1->toPlainText(), before1);
    QCOMPARE(text2->toPlainText(), before2);
}

void LayoutTest::settingsDialog()
{
    const PortMap ports({});
    SettingsDialog dialog(m_window->settings(), ports, {}, m_window.get());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Varnel Settings"));
    QCOMPARE(dialog.size(), twips(0, 0, 6015, 4260).size());
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QCOMPARE(dialog.palette().color(QPalette::Window), stored(0x0000C000));
    auto *tabs = dialog.findChild<QTabWidget *>(QStringLiteral("tabSettings"));
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Properties"));
    QWidget *panel = find(&dialog, QStringLiteral("fraSettings"));
    QCOMPARE(panel->parentWidget(), tabs->widget(0));
    QCOMPARE(panel->pos(), QPoint(0, 0));
    QCOMPARE(panel->palette().color(QPalette::Window), stored(0x00C0C0C0));
    // Loading centres the dialog on the screen.
    const QRect screen = dialog.screen()->geometry();
    QCOMPARE(dialog.pos(), QPoint((screen.width() - dialog.width()) / 2, (screen.height() - dialog.height()) / 2));
}

void LayoutTest::settingsDialogControls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("entries");

    const QStringList none;
    QStringList ports;
    for (int n = 1; n <= 16; ++n)
        ports << QStringLiteral("Com%1").arg(n);
    QTest::newRow("tabSettings") << "tabSettings" << twips(90, 105, 5820, 4065) << "" << none;
    QTest::newRow("fraSettings") << "fraSettings" << twips(0, 0, 5445, 3495) << "" << none;
    QTest::newRow("Label1") << "Label1" << twips(240, 180, 495, 315) << "Port:" << none;
    QTest::newRow("cboPort") << "cboPort" << twips(600, 150, 1185, 315) << "" << ports;
    QTest::newRow("Label2") << "Label2" << twips(2160, 180, 495, 315) << "CPU:" << none;
    QTest::newRow("cboCPU") << "cboCPU" << twips(2640, 150, 1455, 315) << "" << QStringList{"HC11A0", "HC11A1", "HC11E9", "HC11F1"};
    QTest::newRow("Frame1") << "Frame1" << twips(180, 630, 2340, 870) << "Maximum Speed" << none;
    QTest::newRow("cboSpeed") << "cboSpeed" << twips(375, 330, 1695, 315) << ""
                              << QStringList{"110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200",
                                             "28800", "38400", "56000", "57600", "115200", "128000", "256000"};
    QTest::newRow("Frame7") << "Frame7" << twips(2595, 630, 1590, 870) << "&Echo" << none;
    QTest::newRow("optEcho0") << "optEcho0" << twips(135, 360, 615, 315) << "Off" << none;
    QTest::newRow("optEcho1") << "optEcho1" << twips(795, 420, 555, 195) << "On" << none;
    QTest::newRow("fraConnection") << "fraConnection" << twips(180, 1635, 2325, 1770) << "Connection Preferences" << none;
    QTest::newRow("Label3") << "Label3" << twips(180, 375, 825, 285) << "Data Bits:" << none;
    QTest::newRow("cboDataBits") << "cboDataBits" << twips(1050, 330, 1140, 315) << "" << QStringList{"4", "5", "6", "7", "8"};
    QTest::newRow("Label4") << "Label4" << twips(180, 855, 615, 285) << "Parity:" << none;
    QTest::newRow("cboParity") << "cboParity" << twips(1050, 810, 1140, 315) << "" << QStringList{"Even", "Odd", "None", "Mark", "Space"};
    QTest::newRow("Label5") << "Label5" << twips(180, 1320, 885, 285) << "Stop Bits:" << none;
    QTest::newRow("cboStopBits") << "cboStopBits" << twips(1050, 1260, 1140, 315) << "" << QStringList{"1", "1.5", "2"};
    QTest::newRow("Frame5") << "Frame5" << twips(2595, 1635, 1620, 1770) << "&Flow Control" << none;
    QTest::newRow("optFlow0") << "optFlow0" << twips(180, 345, 855, 255) << "None" << none;
    QTest::newRow("optFlow1") << "optFlow1" << twips(180, 645, 1095, 255) << "Xon/Xoff" << none;
    QTest::newRow("optFlow2") << "optFlow2" << twips(180, 945, 735, 255) << "RTS" << none;
    QTest::newRow("optFlow3") << "optFlow3" << twips(180, 1245, 1155, 255) << "Xon/RTS" << none;
    QTest::newRow("cmdOK") << "cmdOK" << twips(4335, 705, 1080, 300) << "OK" << none;
    QTest::newRow("cmdCancel") << "cmdCancel" << twips(4335, 1065, 1080, 300) << "Cancel" << none;
}

void LayoutTest::settingsDialogControls()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    QFETCH(QString, caption);
    QFETCH(QStringList, entries);
    const PortMap ports({});
    SettingsDialog dialog(m_window->settings(), ports, {}, m_window.get());
    QWidget *control = find(&dialog, name);
    QCOMPARE(control->geometry(), place);
    if (!caption.isEmpty())
        QCOMPARE(captionOf(control), caption);
    if (auto *box = qobject_cast<QComboBox *>(control)) {
        QStringList listed;
        for (int i = 0; i < box->count(); ++i)
            listed << box->itemText(i);
        QCOMPARE(listed, entries);
        QVERIFY(!box->isEditable());
    }
}

void LayoutTest::aboutBox_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("caption");

    QTest::newRow("Text2") << "Text2" << twips(120, 120, 4455, 855)
                           << "This program is still under development. Some features that are indicated may not be operational.";
    QTest::newRow("Text1") << "Text1" << twips(120, 1080, 4455, 1215) << "";
    QTest::newRow("Line1") << "Line1" << QRect(240 / 15, 2400 / 15 - 1, (4440 - 240) / 15, 2) << "";
    QTest::newRow("Command1") << "Command1" << twips(3000, 2520, 1335, 375) << "OK";
    QTest::newRow("Label2") << "Label2" << twips(360, 2640, 2295, 255) << "";
    QTest::newRow("Label3") << "Label3" << twips(240, 2880, 2655, 255) << "";
}

void LayoutTest::aboutBox()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    QFETCH(QString, caption);
    About about(m_window.get());
    QCOMPARE(about.windowTitle(), QStringLiteral("About Varnel"));
    QCOMPARE(about.size(), twips(0, 0, 4680, 3195).size());
    QCOMPARE(about.palette().color(QPalette::Window), stored(0x000000FF));
    QWidget *control = find(&about, name);
    QCOMPARE(control->geometry(), place);
    if (!caption.isEmpty())
        QCOMPARE(captionOf(control), caption);
    auto *text1 = about.findChild<QTextEdit *>(QStringLiteral("Text1"));
    QVERIFY(text1->toPlainText().startsWith(QStringLiteral("This program is to be used as a development and support tool")));
    QCOMPARE(text1->palette().color(QPalette::Base), stored(0x00C0FFFF));
    auto *text2 = about.findChild<QTextEdit *>(QStringLiteral("Text2"));
    QCOMPARE(text2->palette().color(QPalette::Base), stored(0x00FFFFC0));
    QCOMPARE(text2->palette().color(QPalette::Text), stored(0x00C00000));
}

QTEST_MAIN(LayoutTest)
#include "tst_layout.moc"
