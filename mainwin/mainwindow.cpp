#include "mainwin/mainwindow.h"
#include "ui_mainwindow.h"

#include "mainwin/about.h"
#include "mainwin/desktoptextcolour.h"
#include "mainwin/enterkeyfilter.h"
#include "browser/filesearch.h"
#include "mainwin/messageboxes.h"
#include "mainwin/settingsdialog.h"
#include "loading/cpumodel.h"
#include "settings/storedsettings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace {

// Places on screen are laid out in pixels of a 96 dpi display.
constexpr QPoint WindowPlace {128, 145};
constexpr QSize ClientSize {476, 343};

const QString Exit = QStringLiteral("E&xit");
const QString Cancel = QStringLiteral("Cancel");
const QString SearchCaption = QStringLiteral("&Search");
const QString ResetCaption = QStringLiteral("&Reset");
const QString ListFull = QStringLiteral("You've filled the list box. Abandoning search...");

void paintBackground(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// "Current settings:  Com1 @ 9600 baud - HC11F1 - (Offline)"
QString statusText(const QString &port, qint32 speed, const QString &cpu, bool online)
{
    return QStringLiteral("Current settings:  %1 @ %2 baud - %3 - %4")
        .arg(port)
        .arg(speed)
        .arg(cpu, online ? QStringLiteral("(Online)") : QStringLiteral("(Offline)"));
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                              | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , ui(std::make_unique<Ui::MainWindow>())
    , m_portMap(StoredSettings::portMap(m_store))
{
    ui->setupUi(this);
    DesktopTextColour::apply(this);
    EnterKeyFilter::passOn(ui->dirList);
    m_search = std::make_unique<FileSearch>();
    connect(ui->cmdSearch, &QPushButton::clicked, this, &MainWindow::onSearchClicked);
    connect(m_search.get(), &FileSearch::started, this, [this] { begin(Task::Search); });
    connect(m_search.get(), &FileSearch::found, this, &MainWindow::showFound);
    connect(m_search.get(), &FileSearch::finished, this, &MainWindow::onSearchFinished);

    setFixedSize(ClientSize.width(), ClientSize.height() + ui->menubar->sizeHint().height());
    move(WindowPlace);
    for (QPushButton *button : findChildren<QPushButton *>())
        button->setAutoDefault(true); // Enter presses the button that has the focus
    ui->cmdSearch->setFocus();

    connectBrowser();
    connectCommands();
    connectEngine();
    startUp();
}

MainWindow::~MainWindow()
{
    m_engine.shutdown();
}

void MainWindow::connectBrowser()
{
    connect(ui->drvList, &DriveList::Change, this, &MainWindow::onDriveChanged);
    connect(ui->dirList, &DirList::pathChanged, this, [this] { ui->filList->setPath(ui->dirList->path()); });
    connect(ui->dirList, &DirList::focusLost, this, &MainWindow::onDirectoryListLeft);
    connect(ui->txtSearchSpec, &QLineEdit::textChanged, ui->filList, &FileList::setPattern);
    ui->txtSearchSpec->installEventFilter(this);

    // The lists start at the program's working directory; browsing moves
    // only the lists, never the working directory.
    ui->drvList->setDrive(QDir::currentPath());
    ui->dirList->setPath(QDir::currentPath());
}

void MainWindow::connectCommands()
{
    connect(ui->cmdExit, &QPushButton::clicked, this, &MainWindow::exitOrCancel);
    connect(ui->mnuFileExit, &QAction::triggered, this, &MainWindow::endProgram);
    connect(ui->mnuOptErase, &QAction::toggled, ui->EraseAll, &QWidget::setEnabled);
    connect(ui->EraseAll, &QPushButton::clicked, this,
            [this] { ui->Label1->setText(QStringLiteral("Erase disabled in this version.")); });
    connect(ui->Inithc11, &QPushButton::clicked, this, [this] { startJob({Step::Initialise}); });
    connect(ui->Send2hc11, &QPushButton::clicked, this, [this] { startJob({Step::Send}); });
    connect(ui->Verhc11, &QPushButton::clicked, this, [this] { startJob({Step::Verify}); });
    connect(ui->Autosend, &QPushButton::clicked, this,
            [this] { startJob({Step::Initialise, Step::Send, Step::Verify}); });
    connect(ui->mnuOptRstUart, &QAction::triggered, this, &MainWindow::resetLine);
    connect(ui->mnuOptSettings, &QAction::triggered, this, &MainWindow::showSettingsDialog);
    connect(ui->mnuHelpAbout, &QAction::triggered, this, [this] {
        About about(this);
        about.exec();
    });
}

void MainWindow::connectEngine()
{
    connect(&m_engine, &TransferEngine::stepStarted, this, [this](Step step, const QString &message) {
        deliver([=, this] { onStepStarted(step, message); });
    });
    connect(&m_engine, &TransferEngine::progressed, this, [this](qint64 done, qint64 total) {
        deliver([=, this] { onProgressed(done, total); });
    });
    connect(&m_engine, &TransferEngine::warning, this,
            [this](const QString &text) { deliver([=] { MessageBoxes::warning(text); }); });
    connect(&m_engine, &TransferEngine::lineChanged, this, [this](bool online, qint32 speed) {
        deliver([=, this] {
            m_online = online;
            m_lineSpeed = speed;
            showStatus();
        });
    });
    connect(&m_engine, &TransferEngine::stepFinished, this,
            [this](const StepReport &report) { deliver([=, this] { onStepFinished(report); }); });
    connect(&m_engine, &TransferEngine::jobFinished, this,
            [this] { deliver([this] {
                end(Task::Transfer);
                showStatus();
            }); });
}

void MainWindow::deliver(std::function<void()> report)
{
    // Once the program is ending the window shows nothing more.
    if (m_ending)
        return;
    m_reports.push_back(std::move(report));
    if (m_delivering)
        return; // a warning box is open: its reports follow once it closes
    m_delivering = true;
    while (!m_reports.empty()) {
        const std::function<void()> next = std::move(m_reports.front());
        m_reports.pop_front();
        next();
    }
    m_delivering = false;
}

void MainWindow::startUp()
{
    // The two panels share the top of the window, each as wide as it.
    for (QWidget *panel : {ui->Picture2, ui->Picture1}) {
        panel->move(0, 0);
        panel->resize(ClientSize.width(), panel->height());
        paintBackground(panel, BackColor());
    }
    for (QWidget *label : {ui->lblCount, ui->lblCriteria, ui->lblfound})
        paintBackground(label, BackColor());

    // A stored value the program cannot use ends the start-up here, with
    // the settings loaded so far.
    const StoredSettings::Loaded loaded = StoredSettings::load(m_store);
    m_settings = loaded.settings;
    if (!loaded.refusal.isEmpty()) {
        MessageBoxes::warning(loaded.refusal);
        return;
    }
    m_settings.cpu = CpuModel::chosen(m_settings.cpu).name;

    ui->txtSearchSpec->setText(QStringLiteral("*.Hex"));
    showStatus();
    ui->Label1->setText(QStringLiteral("Progress....."));
    ui->Label2->setText(QStringLiteral("Select Flash Bank to Load"));
}

void MainWindow::showStatus()
{
    // While the port is open it runs at the speed the engine reported
    // (1200 baud during Initialise); closed, it will open at the user's.
    const Settings &shown = m_activity.testFlag(Task::Transfer) ? m_jobSettings : m_settings;
    ui->StatusBar1->setSimpleText(statusText(shown.portLabel(), m_online ? m_lineSpeed : shown.line.speed,
                                             shown.cpu, m_online));
}

void MainWindow::setBusy(bool busy)
{
    for (QWidget *control : {static_cast<QWidget *>(ui->cmdSearch), static_cast<QWidget *>(ui->Inithc11),
                             static_cast<QWidget *>(ui->SetBank), static_cast<QWidget *>(ui->Send2hc11),
                             static_cast<QWidget *>(ui->Verhc11), static_cast<QWidget *>(ui->Autosend)})
        control->setEnabled(!busy);
}

void MainWindow::startJob(QList<Step> steps)
{
    if (m_ending || m_engine.isBusy())
        return;
    Job job;
    job.steps = std::move(steps);
    job.portLabel = m_settings.portLabel();
    // Looked up for every job: an adapter plugged in, or a device named in
    // the settings file, since the last one is found.
    job.device = m_portMap.deviceFor(m_settings.port);
    job.line = m_settings.line;
    job.flow = m_settings.flow;
    if (const QString name = ui->filList->selectedFileName(); !name.isEmpty())
        job.filePath = QDir(ui->dirList->path()).filePath(name);
    job.ramOnly = ui->RamOnly->isChecked();
    job.cpu = m_settings.cpu;
    job.bootImageFolder = QDir::currentPath();
    if (!m_engine.start(job))
        return;
    m_jobSettings = m_settings;
    begin(Task::Transfer);
    // The controls change with the press, not when the line thread's first
    // report arrives: a second click meanwhile must find them as the job
    // wants them.
    if (job.steps.first() != Step::ResetLine)
        showStepRunning(job.steps.first());
}

void MainWindow::showStepRunning(Step step)
{
    setBusy(true);
    // Initialise cannot be cancelled.
    ui->cmdExit->setEnabled(step != Step::Initialise);
}

void MainWindow::onStepStarted(Step step, const QString &message)
{
    showStepRunning(step);
    ui->Label1->setText(message);
}

void MainWindow::onProgressed(qint64 done, qint64 total)
{
    const int maximum = int(std::clamp<qint64>(total, 1, INT_MAX));
    if (ui->ProgressBar1->minimum() != 1 || ui->ProgressBar1->maximum() != maximum)
        ui->ProgressBar1->setRange(1, maximum);
    ui->ProgressBar1->setValue(int(std::clamp<qint64>(done, 1, maximum)));
}

void MainWindow::onStepFinished(const StepReport &report)
{
    ui->ProgressBar1->setValue(ui->ProgressBar1->minimum());
    setBusy(false);
    ui->cmdExit->setEnabled(true);
    showStatus();
    ui->Inithc11->setEnabled(true);
    ui->Label1->setText(report.message);
}

void MainWindow::begin(Task task)
{
    m_activity.setFlag(task);
    ui->cmdExit->setText(Cancel);
}

void MainWindow::end(Task task)
{
    m_activity.setFlag(task, false);
    ui->cmdExit->setText(!m_activity ? Exit : Cancel);
}

void MainWindow::exitOrCancel()
{
    if (!m_activity) {
        endProgram();
        return;
    }
    // Whatever runs stops: a search at its next directory, a transfer after
    // the file's last byte.
    if (m_activity.testFlag(Task::Search))
        m_search->cancel();
    if (m_activity.testFlag(Task::Transfer))
        m_engine.cancel();
}

void MainWindow::endProgram()
{
    stopEverything();
    close();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    stopEverything();
    event->accept();
}

void MainWindow::stopEverything()
{
    if (m_ending)
        return;
    // Running work sees the flag and stops; nothing more goes to the target.
    m_ending = true;
    m_search->stopForEnd();
    m_engine.shutdown();
    m_online = false; // the line thread closed the port as it ended
    QCoreApplication::quit();
}

void MainWindow::onSearchClicked()
{
    // A press while the walk runs starts nothing.
    if (m_search->isRunning())
        return;
    if (ui->cmdSearch->text() == ResetCaption) {
        clearSearch();
        ui->txtSearchSpec->setFocus();
        return;
    }
    // A directory highlighted but not opened is opened first; the search
    // starts with the next press.
    const QString highlighted = ui->dirList->entryPath(ui->dirList->highlightedIndex());
    if (!highlighted.isEmpty() && highlighted != ui->dirList->path()) {
        ui->dirList->setPath(highlighted);
        return;
    }

    ui->Picture2->move(0, 0);
    ui->Picture1->hide();
    ui->Picture2->show();
    ui->filList->setPattern(ui->txtSearchSpec->text());
    m_search->start(ui->dirList->path(), ui->txtSearchSpec->text(), ui->lstFoundFiles->ListCount());
}

void MainWindow::showFound(const QStringList &paths)
{
    ui->lstFoundFiles->addItems(paths);
    // The count, with a blank where a sign would go.
    ui->lblCount->setText(QStringLiteral(" %1").arg(ui->lstFoundFiles->ListCount()));
}

void MainWindow::onSearchFinished(const FileSearch::Result &result)
{
    end(Task::Search);
    if (m_ending)
        return;
    switch (result.outcome) {
    case TreeWalk::Outcome::Full:
        MessageBoxes::plain(ListFull);
        break;
    case TreeWalk::Outcome::Failed:
        MessageBoxes::plain(result.failure);
        break;
    case TreeWalk::Outcome::Finished:
    case TreeWalk::Outcome::Cancelled:
        break;
    }
    // The lists end where the walk would have left them had it moved them:
    // at the start, or deeper after a Cancel or a full list.
    if (result.position != ui->dirList->path())
        ui->dirList->setPath(result.position);
    ui->filList->setPath(ui->dirList->path());
    ui->cmdSearch->setText(ResetCaption);
    ui->cmdSearch->setFocus();
}

void MainWindow::clearSearch()
{
    ui->lstFoundFiles->clear();
    ui->lblCount->setText(QStringLiteral("0"));
    ui->Picture2->hide();
    ui->cmdSearch->setText(SearchCaption);
    ui->Picture1->show();
    ui->dirList->setPath(QDir::currentPath());
    ui->drvList->setDrive(ui->dirList->path());
}

void MainWindow::onDriveChanged()
{
    if (!ui->dirList->setPath(ui->drvList->Drive()))
        ui->drvList->setDrive(ui->dirList->path());
}

void MainWindow::onDirectoryListLeft()
{
    ui->dirList->setPath(ui->dirList->entryPath(ui->dirList->highlightedIndex()));
}

void MainWindow::showSettingsDialog()
{
    // Also while a job runs: the job took its copy of the settings when it
    // started, so what OK stores applies from the next one on.
    SettingsDialog dialog(m_settings, m_portMap, [](const QString &why) { MessageBoxes::warning(why); }, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_settings = dialog.settings();
    showStatus();
    // They apply all the same, until the program ends; the user is told
    // that the next start will not have them.
    if (const QString failure = StoredSettings::save(m_store, m_settings); !failure.isEmpty())
        MessageBoxes::warning(failure + QStringLiteral("\nThey apply until the program ends."));
}

void MainWindow::resetLine()
{
    if (m_engine.isBusy()) {
        MessageBoxes::warning(QStringLiteral("%1 is in use by the running operation; Reset Uart can run once it has "
                                             "ended.")
                                  .arg(m_jobSettings.portLabel()));
        return;
    }
    startJob({Step::ResetLine});
}

void MainWindow::keyPressEvent(QKeyEvent *event)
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

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->txtSearchSpec && event->type() == QEvent::FocusIn)
        QTimer::singleShot(0, ui->txtSearchSpec, &QLineEdit::selectAll);
    return QMainWindow::eventFilter(watched, event);
}
