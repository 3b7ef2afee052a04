#include "mainwin/varnel.h"
#include "ui_varnel.h"

#include "app/designfont.h"
#include "app/messageboxes.h"
#include "app/varnelglob.h"
#include "loading/bootstrap.h"
#include "loading/transfer.h"
#include "mainwin/about.h"
#include "mainwin/desktoptextcolour.h"
#include "mainwin/enterkeyfilter.h"
#include "mainwin/filesearch.h"
#include "serial/commcontrol.h"
#include "serial/varnelport.h"
#include "settings/lineselection.h"
#include "settings/storednumber.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QKeyEvent>
#include <QTimer>

namespace {

// Places on screen are laid out in pixels of a 96 dpi display.
constexpr QPoint WindowPlace {128, 145};
constexpr QSize ClientSize {476, 343};

const QString Exit = QStringLiteral("E&xit");
const QString Cancel = QStringLiteral("Cancel");

void paintBackground(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace

Varnel::Varnel(QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                              | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , ui(std::make_unique<Ui::Varnel>())
    , m_portMap(m_store)
    , m_comm(new CommControl([this](int n) { return m_portMap.deviceFor(n); }, this))
{
    DesignFont::install();
    ui->setupUi(this);
    DesktopTextColour::apply(this);
    EnterKeyFilter::passOn(ui->dirList);
    m_comm->setObjectName(QStringLiteral("MSComm1"));
    m_selection = std::make_unique<LineSelection>(*m_comm, m_store, m_portMap, this);
    m_port = std::make_unique<VarnelPort>(*m_comm, *m_selection, *ui->StatusBar1);
    connect(m_selection.get(), &LineSelection::applied, this, [this] { m_port->ShowStatus(); });
    m_loader = std::make_unique<LoaderContext>(LoaderContext{*m_comm, *m_port, *m_selection, m_state, ui->cmdExit, ui->Inithc11, ui->Label1,
                                     ui->ProgressBar1, ui->RamOnly, ui->dirList, ui->filList,
                                     [this](bool busy) { setBusy(busy); }, [this] { return m_ending; }});
    m_search = std::make_unique<FileSearch>(
        SearchControls{ui->cmdSearch, ui->cmdExit, ui->Picture1, ui->Picture2, ui->txtSearchSpec, ui->drvList,
                       ui->dirList, ui->filList, ui->lstFoundFiles, ui->lblCount},
        m_state, [this] { return m_ending; });
    connect(ui->cmdSearch, &QPushButton::clicked, m_search.get(), &FileSearch::cmdSearch_Click);

    setFixedSize(ClientSize.width(), ClientSize.height() + ui->menubar->sizeHint().height());
    move(WindowPlace);
    for (QPushButton *button : findChildren<QPushButton *>())
        button->setAutoDefault(true); // Enter presses the button that has the focus
    ui->cmdSearch->setFocus();

    connectBrowser();
    connectCommands();
    Form_Load();
}

Varnel::~Varnel() = default;

void Varnel::connectBrowser()
{
    connect(ui->drvList, &DriveList::Change, this, &Varnel::drvList_Change);
    connect(ui->dirList, &DirList::Change, this, [this] { ui->filList->setPath(ui->dirList->Path()); });
    connect(ui->dirList, &DirList::LostFocus, this, &Varnel::dirList_LostFocus);
    connect(ui->txtSearchSpec, &QLineEdit::textChanged, ui->filList, &FileList::setPattern);
    ui->txtSearchSpec->installEventFilter(this);

    // The lists start at the program's working directory; browsing moves
    // only the lists, never the working directory.
    ui->drvList->setDrive(QDir::currentPath());
    ui->dirList->setPath(QDir::currentPath());
}

void Varnel::connectCommands()
{
    connect(ui->cmdExit, &QPushButton::clicked, this, &Varnel::cmdExit_Click);
    connect(ui->mnuFileExit, &QAction::triggered, this, &Varnel::endProgram);
    connect(ui->mnuOptErase, &QAction::toggled, ui->EraseAll, &QWidget::setEnabled);
    connect(ui->EraseAll, &QPushButton::clicked, this,
            [this] { ui->Label1->setText(QStringLiteral("Erase disabled in this version.")); });
    connect(ui->Inithc11, &QPushButton::clicked, this, [this] { runOperation([this] { Bootstrap(*m_loader).run(); }); });
    connect(ui->Send2hc11, &QPushButton::clicked, this,
            [this] { runOperation([this] { Transfer(*m_loader, Transfer::Kind::Send).run(); }); });
    connect(ui->Verhc11, &QPushButton::clicked, this,
            [this] { runOperation([this] { Transfer(*m_loader, Transfer::Kind::Verify).run(); }); });
    connect(ui->Autosend, &QPushButton::clicked, this, &Varnel::Autosend_Click);
    connect(ui->mnuOptRstUart, &QAction::triggered, this, &Varnel::mnuOptRstUart_Click);
    connect(ui->mnuOptSettings, &QAction::triggered, this, [this] {
        // The dialog changes the port under a running transfer: it waits.
        if (m_operationRunning)
            QApplication::beep();
        else
            m_selection->showDialog();
    });
    connect(ui->mnuHelpAbout, &QAction::triggered, this, [this] {
        About about(this);
        about.exec();
    });
}

void Varnel::Form_Load()
{
    // The two panels share the top of the window, each as wide as it.
    for (QWidget *panel : {ui->Picture2, ui->Picture1}) {
        panel->move(0, 0);
        panel->resize(ClientSize.width(), panel->height());
        paintBackground(panel, BackColor());
    }
    for (QWidget *label : {ui->lblCount, ui->lblCriteria, ui->lblfound})
        paintBackground(label, BackColor());

    const auto apply = [this](const QString &key, auto write) {
        const QString text = m_store.read(SettingsStore::Properties, key, {});
        if (text.isEmpty())
            return true;
        const CommResult result = write(text);
        if (!result)
            startupFailed(QStringLiteral("The stored \"%1\" value \"%2\" was refused: %3")
                              .arg(key, text, result.description()));
        return result.ok();
    };
    const auto number = [](const QString &text, auto write) {
        const std::optional<int> value = storedNumber(text);
        return value ? write(*value) : CommResult::failure(QStringLiteral("it is not a number."));
    };
    if (!apply(QStringLiteral("Settings"), [this](const QString &text) { return m_comm->setSettings(text); }))
        return;
    if (!apply(QStringLiteral("CommPort"), [&](const QString &text) {
            return number(text, [this](int n) { return m_comm->setCommPort(n); });
        }))
        return;
    if (!apply(QStringLiteral("Handshaking"), [&](const QString &text) {
            return number(text, [this](int n) { return m_comm->setHandshaking(n); });
        }))
        return;

    varnelglob.PortOnline = 0;
    ui->txtSearchSpec->setText(QStringLiteral("*.Hex"));
    // The CPU the status bar names: the dialog's selection of the stored
    // "CPU", which falls back to HC11F1 for a value it does not list.
    varnelglob.CpuType = m_selection->cpu();
    m_port->ShowStatus();
    ui->Label1->setText(QStringLiteral("Progress....."));
    ui->Label2->setText(QStringLiteral("Select Flash Bank to Load"));
}

void Varnel::startupFailed(const QString &description)
{
    MessageBoxes::warning(description);
}

void Varnel::setBusy(bool busy)
{
    for (QWidget *control : {static_cast<QWidget *>(ui->cmdSearch), static_cast<QWidget *>(ui->Inithc11),
                             static_cast<QWidget *>(ui->SetBank), static_cast<QWidget *>(ui->Send2hc11),
                             static_cast<QWidget *>(ui->Verhc11), static_cast<QWidget *>(ui->Autosend)})
        control->setEnabled(!busy);
}

void Varnel::cmdExit_Click()
{
    if (ui->cmdExit->text() == Exit) {
        endProgram();
        return;
    }
    m_state.SearchActive = false;
    m_state.TransferActive = false;
    ++m_state.CancelPresses;
}

void Varnel::endProgram()
{
    // Running loops see the flags and stop; nothing more goes to the target.
    m_ending = true;
    m_state.SearchActive = false;
    m_state.TransferActive = false;
    close();
    QCoreApplication::quit();
}

void Varnel::closeEvent(QCloseEvent *event)
{
    if (!m_ending) {
        m_ending = true;
        m_state.SearchActive = false;
        m_state.TransferActive = false;
        QCoreApplication::quit();
    }
    event->accept();
}

void Varnel::drvList_Change()
{
    if (!ui->dirList->setPath(ui->drvList->Drive()))
        ui->drvList->setDrive(ui->dirList->Path());
}

void Varnel::dirList_LostFocus()
{
    ui->dirList->setPath(ui->dirList->List(ui->dirList->ListIndex()));
}

void Varnel::runOperation(const std::function<void()> &operation)
{
    if (m_operationRunning || m_ending)
        return;
    m_operationRunning = true;
    operation();
    m_operationRunning = false;
}

void Varnel::Autosend_Click()
{
    runOperation([this] {
        Bootstrap(*m_loader).run();
        for (const Transfer::Kind kind : {Transfer::Kind::Send, Transfer::Kind::Verify}) {
            if (m_ending)
                return;
            Transfer(*m_loader, kind).run();
        }
    });
}

void Varnel::mnuOptRstUart_Click()
{
    if (m_operationRunning) {
        QApplication::beep();
        return;
    }
    if (const CommResult applied = m_port->ApplyLineSettings(); !applied)
        MessageBoxes::warning(applied.description());
    m_port->OpenPort();
    m_port->ClosePort();
    m_port->ShowStatus();
}

void Varnel::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (ui->Inithc11->isEnabled())
            ui->Inithc11->click();
        event->accept();
        return;
    case Qt::Key_Escape:
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool Varnel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->txtSearchSpec && event->type() == QEvent::FocusIn)
        QTimer::singleShot(0, ui->txtSearchSpec, &QLineEdit::selectAll);
    return QMainWindow::eventFilter(watched, event);
}
