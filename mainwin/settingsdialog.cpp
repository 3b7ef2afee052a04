#include "mainwin/settingsdialog.h"
#include "ui_settingsdialog.h"

#include "loading/cpumodel.h"
#include "serial/portmap.h"

#include <QRadioButton>

namespace {

constexpr int PortCount = 16;

const QStringList Speeds = {
    QStringLiteral("110"),   QStringLiteral("300"),   QStringLiteral("600"),    QStringLiteral("1200"),
    QStringLiteral("2400"),  QStringLiteral("4800"),  QStringLiteral("9600"),   QStringLiteral("14400"),
    QStringLiteral("19200"), QStringLiteral("28800"), QStringLiteral("38400"),  QStringLiteral("56000"),
    QStringLiteral("57600"), QStringLiteral("115200"), QStringLiteral("128000"), QStringLiteral("256000")};
const QStringList DataBits = {QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"),
                              QStringLiteral("8")};
// The parities in the order the list shows them.
constexpr LineSettings::Parity Parities[] = {LineSettings::Parity::Even, LineSettings::Parity::Odd,
                                             LineSettings::Parity::None, LineSettings::Parity::Mark,
                                             LineSettings::Parity::Space};
constexpr LineSettings::StopBits StopBits[] = {LineSettings::StopBits::One, LineSettings::StopBits::OneAndHalf,
                                               LineSettings::StopBits::Two};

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

SettingsDialog::SettingsDialog(const Settings &current, const PortMap &ports, Warn warn, QWidget *parent)
    : CentredDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
    , ui(std::make_unique<Ui::SettingsDialog>())
    , m_settings(current)
    , m_ports(ports)
    , m_warn(std::move(warn))
{
    ui->setupUi(this); // the window icon is the application's
    setFixedSize(size());
    tabStopOnSelected({ui->optFlow0, ui->optFlow1, ui->optFlow2, ui->optFlow3});
    tabStopOnSelected({ui->optEcho0, ui->optEcho1});
    connect(ui->cmdOK, &QPushButton::clicked, this, &SettingsDialog::accept);
    connect(ui->cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Loading: centre, put the panel into the tab strip's client area, fill.
    centreOnScreen();
    ui->fraSettings->move(0, 0);
    ui->fraSettings->raise();
    loadSettings();
    ui->tabSettings->setFocus();
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::showEvent(QShowEvent *event)
{
    // The devices are looked up when the user is about to see them: listing
    // the system's serial devices takes thousands of file lookups, and an
    // adapter plugged in since start-up shows up this way.
    const QStringList devices = m_ports.devicesFor(PortCount);
    for (int n = 1; n <= PortCount && n <= ui->cboPort->count(); ++n) {
        const QString device = devices.value(n - 1);
        ui->cboPort->setItemData(n - 1, device.isEmpty() ? tr("No device") : device, Qt::ToolTipRole);
    }
    QDialog::showEvent(event);
}

void SettingsDialog::loadSettings()
{
    ui->cboPort->clear();
    for (int n = 1; n <= PortCount; ++n)
        ui->cboPort->addItem(QStringLiteral("Com%1").arg(n), n);
    for (auto [box, entries] : {std::pair{ui->cboSpeed, Speeds}, std::pair{ui->cboDataBits, DataBits},
                                std::pair{ui->cboCPU, CpuModel::names()}}) {
        box->clear();
        box->addItems(entries);
    }
    // Parity and stop bits carry their value beside the text they show.
    ui->cboParity->clear();
    for (const LineSettings::Parity parity : Parities)
        ui->cboParity->addItem(LineSettings::name(parity), int(parity));
    ui->cboStopBits->clear();
    for (const LineSettings::StopBits stopBits : StopBits)
        ui->cboStopBits->addItem(LineSettings::text(stopBits), int(stopBits));

    const LineSettings &line = m_settings.line;
    selectText(ui->cboSpeed, QString::number(line.speed));
    ui->cboParity->setCurrentIndex(ui->cboParity->findData(int(line.parity)));
    selectText(ui->cboDataBits, QString::number(line.dataBits));
    ui->cboStopBits->setCurrentIndex(ui->cboStopBits->findData(int(line.stopBits)));
    if (m_settings.port > PortCount) {
        ui->cboPort->addItem(m_settings.portLabel(), m_settings.port);
        ui->cboPort->setCurrentIndex(ui->cboPort->count() - 1);
    } else {
        ui->cboPort->setCurrentIndex(m_settings.port - 1);
    }

    const QList<QRadioButton *> flows = {ui->optFlow0, ui->optFlow1, ui->optFlow2, ui->optFlow3};
    flows.value(int(m_settings.flow), ui->optFlow0)->setChecked(true);
    (m_settings.echo ? ui->optEcho1 : ui->optEcho0)->setChecked(true);

    ui->cboCPU->setCurrentIndex(ui->cboCPU->findText(CpuModel::chosen(m_settings.cpu).name));
}

void SettingsDialog::accept()
{
    // The lists offer only values a line settings value can hold (a speed
    // added from the store is a number too); whether a device here can run
    // with them is the one question left.
    LineSettings line;
    line.speed = ui->cboSpeed->currentText().toInt();
    line.parity = LineSettings::Parity(ui->cboParity->currentData().toInt());
    line.dataBits = ui->cboDataBits->currentText().toInt();
    line.stopBits = LineSettings::StopBits(ui->cboStopBits->currentData().toInt());
    if (const QString why = line.unsupportedHere(); !why.isEmpty()) {
        m_warn(why);
        return;
    }

    Settings chosen;
    chosen.port = ui->cboPort->currentData().toInt();
    chosen.line = line;
    const QList<QRadioButton *> flows = {ui->optFlow0, ui->optFlow1, ui->optFlow2, ui->optFlow3};
    for (int i = 0; i < flows.size(); ++i)
        if (flows[i]->isChecked())
            chosen.flow = FlowControl(i);
    chosen.echo = ui->optEcho1->isChecked();
    chosen.cpu = ui->cboCPU->currentText();
    m_settings = chosen;
    QDialog::accept();
}
