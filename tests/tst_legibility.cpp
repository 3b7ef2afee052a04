// What the user reads: the text colour of every control of the main window,
// every caption of the main window, the settings dialog and the About box
// against its control's rectangle (96 dpi, the design face), the wrapped
// RAM-only caption, and the About box's centred texts and version.
#include "mainwin/about.h"
#include "mainwin/mainwindow.h"
#include "mainwin/wrappingcheckbox.h"
#include "serial/portmap.h"
#include "mainwin/settingsdialog.h"
#include "mainwin/settingsdialog.h"
#include "tests/support/windowfixture.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

#include <memory>

namespace {

QColor stored(quint32 bgr)
{
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

const QColor WindowForeground = stored(0x00C000C0);

// The controls a window is made of: named widgets, not Qt's own parts.
QList<QWidget *> controlsOf(QWidget *window)
{
    QList<QWidget *> controls;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        const QString name = widget->objectName();
        if (widget->window() == window && !name.isEmpty() && !name.startsWith(QLatin1String("qt_")) && name != QLatin1String("centralwidget"))
            controls << widget;
    }
    return controls;
}

// Where a control lays out one of its texts, and the rectangle that text
// needs there (both in the control's coordinates, unrounded); the text fits
// when the room contains the need. A need may stand out by less than half a
// pixel: the last line's leading, or a side bearing, which holds no ink.
struct Fit
{
    QString text;
    QRectF room;
    QRectF need;

    bool fits() const { return room.adjusted(-0.5, -0.5, 0.5, 0.5).contains(need); }
};

QList<Fit> fitsOf(QWidget *control)
{
    const QFontMetricsF metrics(control->font());
    QStyle *style = control->style();
    const auto inRoom = [&metrics](const QString &text, const QRectF &room, int flags) {
        return Fit {text, room, metrics.boundingRect(room, flags, text)};
    };
    constexpr int Line = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic;

    if (auto *box = qobject_cast<WrappingCheckBox *>(control))
        return {inRoom(box->text(), box->captionRect(), WrappingCheckBox::CaptionFlags)};
    if (auto *button = qobject_cast<QAbstractButton *>(control)) {
        if (button->text().isEmpty())
            return {};
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        if (qobject_cast<QCheckBox *>(button))
            return {inRoom(button->text(), style->subElementRect(QStyle::SE_CheckBoxContents, &option, button), Line)};
        if (qobject_cast<QRadioButton *>(button))
            return {inRoom(button->text(), style->subElementRect(QStyle::SE_RadioButtonContents, &option, button), Line)};
        return {inRoom(button->text(), style->subElementRect(QStyle::SE_PushButtonContents, &option, button),
                       Qt::AlignCenter | Qt::TextShowMnemonic)};
    }
    if (auto *label = qobject_cast<QLabel *>(control)) {
        if (label->text().isEmpty())
            return {};
        const int margin = label->margin();
        return {inRoom(label->text(), label->contentsRect().adjusted(margin, margin, -margin, -margin),
                       int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0) | Qt::TextShowMnemonic)};
    }
    if (auto *group = qobject_cast<QGroupBox *>(control)) {
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.textAlignment = group->alignment();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        QRectF need = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
        need.setWidth(qMax(need.width(), metrics.size(Qt::TextShowMnemonic, group->title()).width()));
        return {Fit {group->title(), group->rect(), need}};
    }
    if (auto *combo = qobject_cast<QComboBox *>(control)) {
        QRect room;
        if (QLineEdit *edit = combo->lineEdit()) {
            room = edit->geometry().adjusted(2, 0, -2, 0); // a line edit's own margin
        } else {
            QStyleOptionComboBox option;
            option.initFrom(combo);
            room = style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        }
        QList<Fit> fits;
        for (int i = 0; i < combo->count(); ++i)
            fits << inRoom(combo->itemText(i), room, Line);
        return fits;
    }
    if (auto *edit = qobject_cast<QLineEdit *>(control)) {
        const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
        return {inRoom(edit->text(), edit->rect().adjusted(frame + 2, frame, -frame - 2, -frame), Line)};
    }
    return {};
}

QString describe(const Fit &fit)
{
    const auto text = [](const QRectF &r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    return QStringLiteral("\"%1\" needs %2, has %3").arg(fit.text, text(fit.need), text(fit.room));
}

// Pixels of the image within a small distance of the colour.
int pixelsNear(const QImage &image, const QColor &colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) + qAbs(c.blue() - colour.blue()) < 40)
                ++count;
        }
    return count;
}

} // namespace

class LegibilityTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void textColours_data();
    void textColours();
    void nothingIsDrawnInTheWindowsForeground();
    void textColoursFollowTheDesktop();
    void captionsFit_data();
    void captionsFit();
    void ramOnlyCaptionWrapsAndToggles();
    void aboutTextsAreCentredAndWhole_data();
    void aboutTextsAreCentredAndWhole();
    void aboutNoticeNamesTheVersion();

private:
    QWidget *windowNamed(const QString &name) const;

    std::unique_ptr<WindowFixture> m_fx;
    std::unique_ptr<About> m_about;
    std::unique_ptr<PortMap> m_ports;
    std::unique_ptr<SettingsDialog> m_settings;
};

void LegibilityTest::initTestCase()
{
    QCOMPARE(QGuiApplication::primaryScreen()->logicalDotsPerInch(), 96.0);
    m_fx = std::make_unique<WindowFixture>();
    QVERIFY(QTest::qWaitForWindowExposed(&m_fx->start()));
    m_ports = std::make_unique<PortMap>(PortMap::NamedDevice {});
    m_settings = std::make_unique<SettingsDialog>(m_fx->window().settings(), *m_ports, SettingsDialog::Warn {},
                                                  &m_fx->window());
    m_about = std::make_unique<About>(&m_fx->window());
    m_about->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_about.get()));
}

void LegibilityTest::cleanupTestCase()
{
    m_about.reset();
    m_settings.reset();
    m_fx.reset();
}

QWidget *LegibilityTest::windowNamed(const QString &name) const
{
    if (name == QLatin1String("main"))
        return &m_fx->window();
    if (name == QLatin1String("settings"))
        return m_settings.get();
    return m_about.get();
}

void LegibilityTest::textColours_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("own"); // invalid: the desktop's text colours

    const QMap<QString, QColor> own = {{QStringLiteral("Label1"), stored(0x0000FFFF)},
                                       {QStringLiteral("Label2"), stored(0x00000000)},
                                       {QStringLiteral("Label4"), stored(0x00C0C0FF)}};
    for (QWidget *control : controlsOf(&m_fx->window()))
        QTest::newRow(qPrintable(control->objectName())) << control->objectName() << own.value(control->objectName());
}

void LegibilityTest::textColours()
{
    QFETCH(QString, name);
    QFETCH(QColor, own);
    QWidget *control = m_fx->window().findChild<QWidget *>(name);
    const QPalette desktop = QApplication::palette();
    if (own.isValid()) {
        QCOMPARE(control->palette().color(QPalette::Active, QPalette::WindowText), own);
        QCOMPARE(control->palette().color(QPalette::Inactive, QPalette::WindowText), own);
        return;
    }
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            QCOMPARE(control->palette().color(group, role), desktop.color(group, role));
}

void LegibilityTest::nothingIsDrawnInTheWindowsForeground()
{
    // The window keeps its foreground, and no control draws with it: not in
    // the browser view, not in the results view, not in the status bar.
    MainWindow &window = m_fx->window();
    QCOMPARE(window.palette().color(QPalette::WindowText), WindowForeground);
    QWidget *browser = window.findChild<QWidget *>(QStringLiteral("Picture1"));
    QWidget *results = window.findChild<QWidget *>(QStringLiteral("Picture2"));
    window.findChild<QCheckBox *>(QStringLiteral("RamOnly"))->setChecked(true);
    for (const bool showResults : {false, true}) {
        browser->setVisible(!showResults);
        results->setVisible(showResults);
        const QImage shot = window.grab().toImage();
        QVERIFY(!shot.isNull());
        QCOMPARE(pixelsNear(shot, WindowForeground), 0);
        // The check: the message line's yellow is drawn, so text is drawn.
        QVERIFY(pixelsNear(shot, stored(0x0000FFFF)) > 0);
    }
    browser->setVisible(true);
    results->setVisible(false);
    window.findChild<QCheckBox *>(QStringLiteral("RamOnly"))->setChecked(false);
}

void LegibilityTest::textColoursFollowTheDesktop()
{
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    const QColor text(200, 220, 240);
    dark.setColor(QPalette::WindowText, text);
    QApplication::setPalette(dark);
    QCoreApplication::processEvents();
    MainWindow &window = m_fx->window();
    for (const char *name : {"lblCriteria", "RamOnly", "lblCount", "simpleText"})
        QVERIFY2(window.findChild<QWidget *>(QLatin1String(name))->palette().color(QPalette::WindowText) == text, name);
    for (const char *name : {"lblCriteria", "RamOnly", "lblCount", "simpleText"})
        QCOMPARE(window.findChild<QWidget *>(QLatin1String(name))->palette().color(QPalette::WindowText), text);
    QCOMPARE(window.findChild<QWidget *>(QStringLiteral("Label1"))->palette().color(QPalette::WindowText),
             stored(0x0000FFFF));
    QCOMPARE(window.palette().color(QPalette::WindowText), WindowForeground);
    QApplication::setPalette(before);
    QCoreApplication::processEvents(); // the change reaches the widgets as a posted event
    QCOMPARE(window.findChild<QWidget *>(QStringLiteral("lblCriteria"))->palette().color(QPalette::WindowText),
             before.color(QPalette::WindowText));
}

void LegibilityTest::captionsFit_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("name");

    for (const QString &window : {QStringLiteral("main"), QStringLiteral("settings"), QStringLiteral("about")}) {
        for (QWidget *control : controlsOf(windowNamed(window))) {
            // The drive list names the machine's own volumes; the label
            // Label2 lies under the panels from start-up on, never seen.
            const QString name = control->objectName();
            if (window == QLatin1String("main") && (name == QLatin1String("drvList") || name == QLatin1String("Label2")))
                continue;
            if (!fitsOf(control).isEmpty() || qobject_cast<QTextEdit *>(control))
                QTest::addRow("%s %s", qPrintable(window), qPrintable(name)) << window << name;
        }
    }
}

void LegibilityTest::captionsFit()
{
    QFETCH(QString, window);
    QFETCH(QString, name);
    QWidget *control = windowNamed(window)->findChild<QWidget *>(name);
    if (auto *text = qobject_cast<QTextEdit *>(control)) {
        QTextDocument *document = text->document();
        QCOMPARE(document->textWidth(), qreal(text->viewport()->width()));
        QVERIFY2(document->idealWidth() <= document->textWidth(), qPrintable(document->toPlainText()));
        QVERIFY2(document->size().height() <= text->viewport()->height(), qPrintable(document->toPlainText()));
    }
    for (const Fit &fit : fitsOf(control)) // none for a text box
        QVERIFY2(fit.fits(), qPrintable(describe(fit)));
    // The face the design's family maps to, not the desktop's wider default.
    const QString face = QFontInfo(control->font()).family();
    QVERIFY2(face == QLatin1String("Liberation Sans") || face == QLatin1String("Arimo"), qPrintable(face));
}

void LegibilityTest::ramOnlyCaptionWrapsAndToggles()
{
    auto *box = m_fx->window().findChild<WrappingCheckBox *>(QStringLiteral("RamOnly"));
    QVERIFY(box);
    const QRect caption = box->captionRect();
    const QFontMetricsF metrics(box->font());
    const QRectF need = metrics.boundingRect(caption, WrappingCheckBox::CaptionFlags, box->text());
    QCOMPARE(qRound(need.height() / metrics.lineSpacing()), 2); // two lines

    // Both lines are drawn: the desktop's text colour in each half.
    const QImage shot = box->grab().toImage();
    const QColor ink = box->palette().color(QPalette::WindowText);
    const auto inkIn = [&](const QRect &part) { return pixelsNear(shot.copy(part), ink); };
    const int middle = caption.center().y();
    QVERIFY(inkIn(QRect(caption.left(), caption.top(), caption.width(), middle - caption.top())) > 0);
    QVERIFY(inkIn(QRect(caption.left(), middle + 1, caption.width(), caption.bottom() - middle)) > 0);

    // A click on the caption toggles the box, as one on the box does.
    const bool before = box->isChecked();
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(caption.right() - 4, caption.center().y()));
    QCOMPARE(box->isChecked(), !before);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
    QCOMPARE(box->isChecked(), before);
}

void LegibilityTest::aboutTextsAreCentredAndWhole_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("Text1") << "Text1";
    QTest::newRow("Text2") << "Text2";
}

void LegibilityTest::aboutTextsAreCentredAndWhole()
{
    QFETCH(QString, name);
    About about(&m_fx->window());
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    auto *text = about.findChild<QTextEdit *>(name);
    const auto expectCentred = [text] {
        int lines = 0;
        for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
            QTextLayout *layout = block.layout();
            for (int i = 0; i < layout->lineCount(); ++i, ++lines) {
                const QTextLine line = layout->lineAt(i);
                const qreal left = line.naturalTextRect().left() - line.x();
                const qreal right = line.width() - line.naturalTextWidth() - left;
                QVERIFY2(qAbs(left - right) <= 1.5, qPrintable(block.text()));
            }
        }
        QVERIFY(lines >= 2);
    };
    expectCentred();
    if (QTest::currentTestFailed())
        return;

    // What the user types on a new line is centred as well.
    text->setFocus();
    text->moveCursor(QTextCursor::End);
    QTest::keyClick(text, Qt::Key_Return);
    QTest::keyClicks(text, QStringLiteral("typed"));
    QVERIFY(text->document()->lastBlock().text() == QLatin1String("typed"));
    expectCentred();
}

void LegibilityTest::aboutNoticeNamesTheVersion()
{
    auto *notice = m_about->findChild<QLabel *>(QStringLiteral("Label2"));
    QVERIFY2(notice->text().contains(QStringLiteral(EXPECTED_VERSION)), qPrintable(notice->text()));
    QVERIFY(notice->text().contains(QStringLiteral("2026")));
}

QTEST_MAIN(LegibilityTest)
#include "tst_legibility.moc"
