#include "settings/settingsdialog.h"
#include "ui_settingsdialog.h"

#include "app/designfont.h"
#include "app/messageboxes.h"
#include "app/varnelglob.h"
#include "serial/commcontrol.h"
#include "serial/portmap.h"
#include "serial/varnelport.h"
#include "settings/settingsstore.h"

#include <QKeyEvent>
#include <QRadioButton>
#include <QScreen>

namespace {

constexpr int PortCount = 16;

const QStringList Speeds = {
    QStringLiteral("110"),   QStringLiteral("300"),   QStringLiteral("600"),    QStringLiteral("1200"),
    QStringLiteral("2400"),  QStringLiteral("4800"),  QStringLiteral("9600"),   QStringLiteral("14400"),
    QStringLiteral("19200"), QStringLiteral("28800"), QStringLiteral("38400"),  QStringLiteral("56000"),
    QStringLiteral("57600"), QStringLiteral("115200"), QStringLiteral("128000"), QStringLiteral("256000")};
const QStringList DataBits = {QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"),
                              QStringLiteral("8")};
const QStringList Parities = {QStringLiteral("Even"), QStringLiteral("Odd"), QStringLiteral("None"),
                              QStringLiteral("Mark"), QStringLiteral("Space")};
const QStringList StopBits = {QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")};
const QStringList Cpus = {QStringLiteral("HC11A0"), QStringLiteral("HC11A1"), QStringLiteral("HC11E9"),
                          QStringLiteral("HC11F1")};
const QString ParityLetters = QStringLiteral("eonms");
const QString DefaultCpu = QStringLiteral("HC11F1");

// Selects text in a list that holds only its own entries. A value the port
// runs with but the list does not offer (a speed set by hand in the store,
// say) is added at the end, so the dialog never shows a value the port does
// not have.
void selectText(QComboBox *box, const QString &text)
{
    int index = box->findText(text);
    if (index < 0 && !text.isEmpty()) {
        box->addItem(text);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

// An option group is one stop of the tab order: Tab enters it on the
// selected option (the arrow keys move within it), or on every option while
// none is selected. The others still take the focus by a click.
void tabStopOnSelected(const QList<QRadioButton *> &group)
{
    const auto update = [group] {
        const bool anySelected = std::any_of(group.begin(), group.end(), [](auto *o) { return o->isChecked(); });
        for (QRadioButton *option : group)
            option->setFocusPolicy(!anySelected || option->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
    };
    for (QRadioButton *option : group)
        QObject::connect(option, &QRadioButton::toggled, option, update);
    update();
}

} // namespace

SettingsDialog::SettingsDialog(CommControl &comm, SettingsStore &store, const PortMap &ports, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
    , ui(std::make_unique<Ui::SettingsDialog>())
    , m_comm(comm)
    , m_store(store)
    , m_ports(ports)
{
    DesignFont::install();
    ui->setupUi(this); // the window icon is the application's
    setFixedSize(size());

    const QList<QRadioButton *> flows = {ui->optFlow0, ui->optFlow1, ui->optFlow2, ui->optFlow3};
    for (int i = 0; i < flows.size(); ++i)
        connect(flows[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                m_flowChoice = i;
        });
    connect(ui->optEcho0, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            m_echoChoice = false;
    });
    connect(ui->optEcho1, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            m_echoChoice = true;
    });
    tabStopOnSelected(flows);
    tabStopOnSelected({ui->optEcho0, ui->optEcho1});
    connect(ui->cmdOK, &QPushButton::clicked, this, &SettingsDialog::cmdOK_Click);
    connect(ui->cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Loading: centre, put the panel into the tab strip's client area, fill.
    centreOnScreen();
    ui->fraSettings->move(0, 0);
    ui->fraSettings->raise();
    LoadPropertySettings();
    ui->tabSettings->setFocus();
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::centreOnScreen()
{
    const QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
}

void SettingsDialog::showEvent(QShowEvent *event)
{
    // The devices are looked up when the user is about to see them, not when
    // the dialog loads (which start-up does): listing the system's serial
    // devices takes thousands of file lookups, and an adapter plugged in since
    // start-up shows up this way.
    const QStringList devices = m_ports.devicesFor(PortCount);
    for (int n = 1; n <= PortCount && n <= ui->cboPort->count(); ++n) {
        const QString device = devices.value(n - 1);
        ui->cboPort->setItemData(n - 1, device.isEmpty() ? tr("No device") : device, Qt::ToolTipRole);
    }
    QDialog::showEvent(event);
}

void SettingsDialog::LoadPropertySettings()
{
    ui->cboPort->clear();
    for (int n = 1; n <= PortCount; ++n)
        ui->cboPort->addItem(QStringLiteral("Com%1").arg(n));
    for (auto [box, entries] : {std::pair{ui->cboSpeed, Speeds}, std::pair{ui->cboDataBits, DataBits},
                                std::pair{ui->cboParity, Parities}, std::pair{ui->cboStopBits, StopBits},
                                std::pair{ui->cboCPU, Cpus}}) {
        box->clear();
        box->addItems(entries);
    }

    const Selection line = splitSettings(m_comm.settings());
    selectText(ui->cboSpeed, line.speed);
    ui->cboParity->setCurrentIndex(line.parityIndex);
    selectText(ui->cboDataBits, line.dataBits);
    selectText(ui->cboStopBits, line.stopBits);
    if (m_comm.commPort() > PortCount)
        selectText(ui->cboPort, m_comm.portLabel());
    else
        ui->cboPort->setCurrentIndex(m_comm.commPort() - 1);

    const QList<QRadioButton *> flows = {ui->optFlow0, ui->optFlow1, ui->optFlow2, ui->optFlow3};
    flows.value(m_comm.handshaking(), ui->optFlow0)->setChecked(true);
    (varnelglob.EchoOn ? ui->optEcho1 : ui->optEcho0)->setChecked(true);
    m_flowChoice = m_comm.handshaking();
    m_echoChoice = varnelglob.EchoOn;

    const QString cpu = m_store.read(SettingsStore::Properties, QStringLiteral("CPU"), DefaultCpu);
    ui->cboCPU->setCurrentIndex(Cpus.contains(cpu) ? int(Cpus.indexOf(cpu)) : int(Cpus.indexOf(DefaultCpu)));
}

SettingsDialog::Selection SettingsDialog::splitSettings(const QString &s)
{
    const int l = int(s.size());
    const int d = s.contains(QLatin1Char('.')) ? 2 : 0;
    const auto at = [&s, l](int position) { // counted from 1
        return position >= 1 && position <= l ? s.at(position - 1) : QChar();
    };
    Selection line;
    line.speed = s.left(qMax(0, l - d - 6));
    const QChar parity = at(l - d - 4);
    line.parityIndex = parity.isNull() ? -1 : int(ParityLetters.indexOf(parity));
    const QChar bits = at(l - d - 2);
    line.dataBits = bits.isNull() ? QString() : QString(bits);
    line.stopBits = s.right(d + 1);
    return line;
}

void SettingsDialog::cmdOK_Click()
{
    // Every step runs; a failure is noted and tested at the three checks.
    QString noted;
    const auto note = [&noted](const CommResult &result) {
        if (!result)
            noted = result.description();
    };

    varnelglob.EchoOn = m_echoChoice;

    const int oldPort = m_comm.commPort();
    const int newPort = ui->cboPort->currentIndex() + 1;
    if (newPort != oldPort) {
        if (m_comm.portOpen())
            note(m_comm.setPortOpen(false));
        note(m_comm.setCommPort(newPort));
        if (!noted.isNull()) {
            MessageBoxes::warning(noted);
            m_comm.setCommPort(oldPort);
            return;
        }
    }

    note(m_comm.setSettings(VarnelPort::lineSettingsText(speedText(), parityText(), dataBitsText(), stopBitsText())));
    note(m_comm.setInputLen(1));
    note(m_comm.setInputMode(1));
    if (!noted.isNull()) {
        MessageBoxes::warning(noted);
        return;
    }

    note(m_comm.setHandshaking(m_flowChoice));
    if (!noted.isNull()) {
        MessageBoxes::warning(noted);
        return;
    }

    m_store.write(SettingsStore::Properties, QStringLiteral("Settings"), m_comm.settings());
    m_store.write(SettingsStore::Properties, QStringLiteral("CommPort"), QString::number(m_comm.commPort()));
    m_store.write(SettingsStore::Properties, QStringLiteral("Handshaking"), QString::number(m_comm.handshaking()));
    m_store.write(SettingsStore::Properties, QStringLiteral("Echo"),
                  varnelglob.EchoOn ? QStringLiteral("True") : QStringLiteral("False"));
    m_store.write(SettingsStore::Properties, QStringLiteral("CPU"), cpuText());

    varnelglob.CpuType = cpuText();
    emit applied();
    accept();
}

void SettingsDialog::keyPressEvent(QKeyEvent *event)
{
    // Esc does nothing here; the close box or Cancel drop the changes.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QString SettingsDialog::portText() const { return ui->cboPort->currentText(); }
QString SettingsDialog::speedText() const { return ui->cboSpeed->currentText(); }
QString SettingsDialog::dataBitsText() const { return ui->cboDataBits->currentText(); }
QString SettingsDialog::parityText() const { return ui->cboParity->currentText(); }
QString SettingsDialog::stopBitsText() const { return ui->cboStopBits->currentText(); }
QString SettingsDialog::cpuText() const { return ui->cboCPU->currentText(); }

void SettingsDialog::selectSpeed(const QString &speed)
{
    selectText(ui->cboSpeed, speed);
}
