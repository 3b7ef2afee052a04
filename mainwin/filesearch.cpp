#include "mainwin/filesearch.h"

#include "mainwin/messageboxes.h"
#include "mainwin/dirlist.h"
#include "mainwin/drivelist.h"
#include "mainwin/filelist.h"
#include "mainwin/foundfileslist.h"

#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <memory>

namespace {

const QString SearchCaption = QStringLiteral("&Search");
const QString ResetCaption = QStringLiteral("&Reset");
const QString ListFull = QStringLiteral("You've filled the list box. Abandoning search...");

// How often found files are shown while a walk runs: once per frame.
constexpr std::chrono::milliseconds FrameInterval{16};

} // namespace

FileSearch::FileSearch(const SearchControls &controls, std::function<bool()> ending, QObject *parent)
    : QObject(parent)
    , m_ui(controls)
    , m_ending(std::move(ending))
{
}

void FileSearch::cancel()
{
    // The walk reads the request at its next directory.
    auto none = TreeWalk::Stop::None;
    if (m_running)
        m_stop.compare_exchange_strong(none, TreeWalk::Stop::Cancel);
}

FileSearch::~FileSearch() = default;

void FileSearch::cmdSearch_Click()
{
    // The window serves events during the walk; a press meanwhile must not
    // start a second one.
    if (m_running)
        return;

    if (m_ui.cmdSearch->text() == ResetCaption) {
        ClearSearch();
        m_ui.txtSearchSpec->setFocus();
        return;
    }

    DirList &dirs = *m_ui.dirList;
    // A directory highlighted but not opened is opened first; the search
    // starts with the next press.
    const QString highlighted = dirs.List(dirs.ListIndex());
    if (!highlighted.isEmpty() && highlighted != dirs.Path()) {
        dirs.setPath(highlighted);
        return;
    }

    m_ui.Picture2->move(0, 0);
    m_ui.Picture1->hide();
    m_ui.Picture2->show();
    m_ui.filList->setPattern(m_ui.txtSearchSpec->text());

    QString position;
    QString failure;
    const TreeWalk::Outcome outcome = walk(dirs.Path(), &position, &failure);
    if (m_ending()) {
        emit finished();
        return;
    }
    switch (outcome) {
    case TreeWalk::Outcome::Full:
        MessageBoxes::plain(ListFull);
        break;
    case TreeWalk::Outcome::Failed:
        MessageBoxes::plain(failure);
        break;
    case TreeWalk::Outcome::Finished:
    case TreeWalk::Outcome::Cancelled:
        break;
    }

    // The lists end where the walk would have left them had it moved them:
    // at the start, or deeper after a Cancel or a full list.
    if (position != dirs.Path())
        dirs.setPath(position);
    m_ui.filList->setPath(dirs.Path());
    m_ui.cmdSearch->setText(ResetCaption);
    m_ui.cmdSearch->setFocus();
    emit finished();
}

TreeWalk::Outcome FileSearch::walk(const QString &start, QString *position, QString *failure)
{
    const QScopedValueRollback<bool> running(m_running, true);
    m_stop = TreeWalk::Stop::None;
    emit started();

    TreeWalk tree(start, m_ui.txtSearchSpec->text(), m_capacity - m_ui.lstFoundFiles->ListCount(), m_found,
                  m_stop);
    if (m_hook) {
        tree.setVisitHook([this](const QString &dir) {
            m_hook(dir);
            QMetaObject::invokeMethod(this, &FileSearch::passOnStop, Qt::BlockingQueuedConnection);
        });
    }

    TreeWalk::Outcome outcome = TreeWalk::Outcome::Finished;
    QEventLoop events;
    const std::unique_ptr<QThread> walker(QThread::create([&] { outcome = tree.run(); }));
    connect(walker.get(), &QThread::finished, &events, &QEventLoop::quit);
    QTimer frames;
    frames.setInterval(FrameInterval);
    connect(&frames, &QTimer::timeout, this, [this] {
        passOnStop();
        showFound();
    });
    frames.start();
    walker->start();
    events.exec();
    walker->wait();
    showFound();

    *position = tree.position();
    *failure = tree.failure();
    return outcome;
}

void FileSearch::passOnStop()
{
    if (m_ending())
        m_stop = TreeWalk::Stop::End;
}

void FileSearch::showFound()
{
    const QStringList batch = m_found.take();
    if (batch.isEmpty())
        return;
    m_ui.lstFoundFiles->addItems(batch);
    // The label holds the count as text, shown with a blank where a sign
    // would go.
    const qlonglong count = m_ui.lblCount->text().trimmed().toLongLong();
    m_ui.lblCount->setText(QStringLiteral(" %1").arg(count + batch.size()));
}

void FileSearch::ClearSearch()
{
    m_ui.lstFoundFiles->clear();
    m_ui.lblCount->setText(QStringLiteral("0"));
    m_ui.Picture2->hide();
    m_ui.cmdSearch->setText(SearchCaption);
    m_ui.Picture1->show();
    m_ui.dirList->setPath(QDir::currentPath());
    m_ui.drvList->setDrive(m_ui.dirList->Path());
}
