#include "mainwin/filesearch.h"

#include "mainwin/messageboxes.h"
#include "mainwin/dirlist.h"
#include "mainwin/drivelist.h"
#include "mainwin/filelist.h"
#include "mainwin/windowstate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTimer>

#include <chrono>
#include <exception>
#include <optional>

#include <sys/stat.h>

namespace {

const QString SearchCaption = QStringLiteral("&Search");
const QString ResetCaption = QStringLiteral("&Reset");
const QString ExitCaption = QStringLiteral("E&xit");
const QString CancelCaption = QStringLiteral("Cancel");
const QString ListFull = QStringLiteral("You've filled the list box. Abandoning search...");

// How often the results panel is brought up to date while a walk runs.
constexpr std::chrono::milliseconds ResultsRedrawInterval{100};

// Which real directory a path leads to, following symbolic links; none when
// it cannot be reached.
std::optional<std::pair<quint64, quint64>> directoryIdOf(const QString &dir)
{
    struct stat status {};
    if (::stat(QFile::encodeName(dir).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    return std::pair<quint64, quint64>(status.st_dev, status.st_ino);
}

} // namespace

// The results list and its panel while a walk runs. A walk visits thousands
// of directories a second and lets window events run at each visit; adding
// each found file to the list at once would have the list lay out all its
// rows again at every visit, and drawing the panel each time would cost more
// than the walk itself. So while held, found files wait here and the panel
// is brought up to date at a steady rate; the rest of the window draws as
// usual.
class FoundFilesView
{
public:
    FoundFilesView(QWidget *panel, QListWidget *list)
        : m_panel(panel)
        , m_list(list)
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { showNow(); });
    }

    void hold(std::chrono::milliseconds interval)
    {
        m_panel->setUpdatesEnabled(false);
        m_timer.start(interval);
    }

    void release()
    {
        m_timer.stop();
        flush();
        m_panel->setUpdatesEnabled(true);
    }

    int count() const { return m_list->count() + int(m_pending.size()); }

    void add(const QString &path)
    {
        m_pending << path;
        if (!m_timer.isActive())
            flush();
    }

    // Adds what waits and, while held, draws the panel now.
    void showNow()
    {
        flush();
        if (!m_timer.isActive())
            return;
        m_panel->setUpdatesEnabled(true);
        m_panel->repaint();
        m_panel->setUpdatesEnabled(false);
    }

private:
    void flush()
    {
        if (m_pending.isEmpty())
            return;
        m_list->addItems(m_pending);
        m_pending.clear();
    }

    QWidget *m_panel;
    QListWidget *m_list;
    QStringList m_pending;
    QTimer m_timer;
};

FileSearch::FileSearch(const SearchControls &controls, WindowState &state,
                       std::function<bool()> ending, QObject *parent)
    : QObject(parent)
    , m_ui(controls)
    , m_state(state)
    , m_ending(std::move(ending))
    , m_results(std::make_unique<FoundFilesView>(controls.Picture2, controls.lstFoundFiles))
{
    // One line of text per entry, tens of thousands of entries: with every
    // row the same height the list lays out a new row without measuring all
    // the others again.
    m_ui.lstFoundFiles->setUniformItemSizes(true);
}

FileSearch::~FileSearch() = default;

QString FileSearch::fullPath(const QString &dir, const QString &name)
{
    const QString shown = QDir::toNativeSeparators(dir);
    if (shown.endsWith(QDir::separator()))
        return shown + name;
    return shown + QDir::separator() + name;
}

void FileSearch::cmdSearch_Click()
{
    // The walk lets window events run; a press meanwhile must not start a
    // second walk over the lists the first one is driving.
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

    const QScopedValueRollback<bool> running(m_running, true);
    m_ui.Picture2->move(0, 0);
    m_ui.Picture1->hide();
    m_ui.Picture2->show();
    m_ui.cmdExit->setText(CancelCaption);
    m_ui.filList->setPattern(m_ui.txtSearchSpec->text());

    markStartEntered(dirs.Path());
    m_results->hold(ResultsRedrawInterval);
    try {
        SearchTree(dirs.Path(), dirs.ListCount(), QString());
    } catch (const std::exception &failure) {
        MessageBoxes::plain(QString::fromLocal8Bit(failure.what()));
    } catch (...) {
        MessageBoxes::plain(tr("An unexpected failure stopped the search."));
    }
    m_results->release();
    m_entered.clear();
    if (m_ending())
        return;

    m_ui.filList->setPath(dirs.Path());
    m_ui.cmdSearch->setText(ResetCaption);
    m_ui.cmdSearch->setFocus();
    m_ui.cmdExit->setText(ExitCaption);
}

void FileSearch::ClearSearch()
{
    m_ui.lstFoundFiles->clear();
    m_ui.lblCount->setText(QStringLiteral("0"));
    m_state.SearchActive = false;
    m_ui.Picture2->hide();
    m_ui.cmdSearch->setText(SearchCaption);
    m_ui.cmdExit->setText(ExitCaption);
    m_ui.Picture1->show();
    m_ui.dirList->setPath(QDir::currentPath());
    m_ui.drvList->setDrive(m_ui.dirList->Path());
}

bool FileSearch::SearchTree(const QString &newPath, int dirCount, const QString &backUp)
{
    m_state.SearchActive = true;
    QCoreApplication::processEvents(); // serves a Cancel press
    if (!m_state.SearchActive)
        return true;

    DirList &dirs = *m_ui.dirList;
    // The subdirectories, the last listed first. Each pass writes this
    // directory back to the list if the subtree walked before left it
    // elsewhere (a subtree that ends normally brings it back itself, and
    // listing it again then would only cost the walk its time).
    for (int k = dirs.ListCount(); k > 0 && m_state.SearchActive; --k) {
        const QString oldPath = dirs.Path();
        if (oldPath != newPath && !dirs.setPath(newPath)) {
            // Gone or no longer readable: the lists do not show it any more,
            // so nothing of it is listed.
            if (!backUp.isEmpty())
                dirs.setPath(backUp);
            return false;
        }
        // A subdirectory that cannot be read is left out with its subtree.
        if (dirs.ListCount() > 0 && enterOnce(dirs.List(k - 1))
            && SearchTree(dirs.Path(), dirCount, oldPath))
            return false; // abandoned below: neither files nor the way back
    }
    if (m_ending())
        return true;

    // The file list follows the directory list; if it could not, it still
    // shows another directory's files.
    if (m_ui.filList->ListCount() != 0 && m_ui.filList->Path() == dirs.Path() && !listFiles())
        return true;

    if (!backUp.isEmpty())
        dirs.setPath(backUp);
    return false;
}

void FileSearch::markStartEntered(const QString &start)
{
    // The directories above the start count as entered too: a link leading
    // back up there would take the walk out of the tree it searches, and
    // round again.
    m_entered.clear();
    QString dir = QFileInfo(start).canonicalFilePath();
    if (dir.isEmpty())
        dir = start;
    for (;;) {
        if (const auto id = directoryIdOf(dir))
            m_entered.insert(*id);
        const QString up = QFileInfo(dir).path();
        if (up == dir)
            break;
        dir = up;
    }
}

bool FileSearch::enterOnce(const QString &dir)
{
    // Links may lead to a directory walked already, or above the start;
    // following them would list files twice, or again and again.
    const auto id = directoryIdOf(dir);
    if (!id || !m_entered.insert(*id).second)
        return false;
    return m_ui.dirList->setPath(dir);
}

bool FileSearch::listFiles()
{
    const QString dir = m_ui.dirList->Path();
    const int count = m_ui.filList->ListCount();
    for (int index = 0; index < count; ++index) {
        if (m_results->count() >= m_capacity) {
            m_results->showNow();
            MessageBoxes::plain(ListFull);
            return false;
        }
        m_results->add(fullPath(dir, m_ui.filList->List(index)));
        countOne();
    }
    return true;
}

void FileSearch::countOne()
{
    // The label holds the count as text, shown with a blank where a sign
    // would go.
    const qlonglong count = m_ui.lblCount->text().trimmed().toLongLong();
    m_ui.lblCount->setText(QStringLiteral(" %1").arg(count + 1));
}
