// The recursive file search of the main window, run on real directory trees
// through the real window and its lists.
#include "browser/dirlist.h"
#include "browser/drivelist.h"
#include "browser/filelist.h"
#include "browser/filesearch.h"
#include "browser/foundfileslist.h"
#include "browser/treewalk.h"
#include "mainwin/mainwindow.h"
#include "tests/support/messagerecorder.h"
#include "tests/support/searchhook.h"
#include "tests/support/testhome.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>

#include <unistd.h>

namespace {

const QString ListFull = QStringLiteral("You've filled the list box. Abandoning search...");

} // namespace

class FileSearchTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fullPathJoinsWithOneSeparator_data();
    void fullPathJoinsWithOneSeparator();
    void listsMatchesSubtreesFirst_data();
    void listsMatchesSubtreesFirst();
    void deepTreeIsWalkedWhole();
    void highlightedDirectoryIsOpenedBeforeSearching();
    void cancelKeepsWhatWasFound_data();
    void cancelKeepsWhatWasFound();
    void unreadableDirectoryIsSkipped_data();
    void unreadableDirectoryIsSkipped();
    void batchesReachTheListWhileCancelIsPressed();
    void directoryRemovedDuringTheWalk_data();
    void directoryRemovedDuringTheWalk();
    void linkLoopsAreNotFollowed();
    void linkedDirectoriesAreWalkedOnce();
    void fullListEndsTheSearchOnce_data();
    void fullListEndsTheSearchOnce();
    void unexpectedFailureEndsTheSearchNotTheProgram();
    void resetBringsTheBrowserBack();

private:
    // Creates files and directories (names ending in '/') under the tree
    // root; "link -> target" makes a symbolic link.
    void makeTree(const QStringList &entries) const;
    QString at(const QString &relative) const;
    QStringList atAll(const QStringList &relatives) const;
    // Searches `start` (relative to the tree root) for `pattern` with a
    // click on the Search button.
    void search(const QString &start, const QString &pattern);
    // Runs `action` in the window the first time the walk is about to enter
    // `dir`; the walk waits for it, and then takes note of a Cancel pressed
    // or the window closed.
    void onceAt(const QString &dir, std::function<void()> action);
    // Records every directory the walk is about to enter, in order.
    std::shared_ptr<QStringList> recordEntered();
    void pressCancel();
    // Presses on the Exit/Cancel button since the window started.
    int cancelPresses() const { return int(m_exitPresses->count()); }
    bool searching() const { return m_window->activity().testFlag(Task::Search); }
    QStringList found() const;

    template<typename T> T *child(const char *name) const
    {
        T *widget = m_window->findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("no child %s", name);
        return widget;
    }
    DirList *dirList() const { return child<DirList>("dirList"); }
    QString countText() const { return child<QLabel>("lblCount")->text(); }
    void verifyShowsResults() const;

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<MessageRecorder> m_boxes;
    std::unique_ptr<QTemporaryDir> m_tree;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<QSignalSpy> m_exitPresses;
};

void FileSearchTest::init()
{
    m_home = std::make_unique<TestHome>();
    m_home->enter();
    m_boxes = std::make_unique<MessageRecorder>();
    m_tree = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tree->isValid());
    m_window = std::make_unique<MainWindow>();
    m_exitPresses = std::make_unique<QSignalSpy>(child<QPushButton>("cmdExit"), &QPushButton::clicked);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void FileSearchTest::cleanup()
{
    m_exitPresses.reset();
    m_window.reset();
    m_tree.reset();
    m_boxes.reset();
    m_home.reset();
}

void FileSearchTest::makeTree(const QStringList &entries) const
{
    const QDir root(m_tree->path());
    for (const QString &entry : entries) {
        if (entry.contains(QStringLiteral(" -> "))) {
            const QStringList parts = entry.split(QStringLiteral(" -> "));
            QVERIFY(root.mkpath(QFileInfo(root.filePath(parts[0])).path()));
            QVERIFY(QFile::link(parts[1], root.filePath(parts[0])));
        } else if (entry.endsWith(u'/')) {
            QVERIFY(root.mkpath(entry));
        } else {
            QVERIFY(root.mkpath(QFileInfo(root.filePath(entry)).path()));
            QFile file(root.filePath(entry));
            QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
        }
    }
}

QString FileSearchTest::at(const QString &relative) const
{
    return relative.isEmpty() ? m_tree->path() : m_tree->path() + u'/' + relative;
}

QStringList FileSearchTest::atAll(const QStringList &relatives) const
{
    QStringList paths;
    for (const QString &relative : relatives)
        paths << at(relative);
    return paths;
}

void FileSearchTest::search(const QString &start, const QString &pattern)
{
    child<QLineEdit>("txtSearchSpec")->setText(pattern);
    QVERIFY(dirList()->setPath(at(start)));
    // The click starts the walk and returns; its end comes as a signal.
    QSignalSpy ended(&m_window->search(), &FileSearch::finished);
    QTest::mouseClick(child<QPushButton>("cmdSearch"), Qt::LeftButton);
    QVERIFY(searching());
    // A hang detector: the walks here take a second at most.
    QVERIFY(ended.wait(120'000));
    QVERIFY(!searching());
}

void FileSearchTest::onceAt(const QString &dir, std::function<void()> action)
{
    onceAtDirectory(m_window->search(), m_window.get(), dir, std::move(action));
}

std::shared_ptr<QStringList> FileSearchTest::recordEntered()
{
    // Written by the walking thread, read once the search is over.
    auto entered = std::make_shared<QStringList>();
    m_window->search().setVisitHook([entered](const QString &dir) { *entered << dir; });
    return entered;
}

void FileSearchTest::pressCancel()
{
    child<QPushButton>("cmdExit")->click();
}

QStringList FileSearchTest::found() const
{
    return child<FoundFilesList>("lstFoundFiles")->paths();
}

void FileSearchTest::verifyShowsResults() const
{
    QCOMPARE(child<QPushButton>("cmdSearch")->text(), QStringLiteral("&Reset"));
    QCOMPARE(child<QPushButton>("cmdExit")->text(), QStringLiteral("E&xit"));
    QVERIFY(child<QWidget>("Picture2")->isVisible());
    QVERIFY(!child<QWidget>("Picture1")->isVisible());
    QCOMPARE(child<QWidget>("Picture2")->pos(), QPoint(0, 0));
    QVERIFY(m_window->isVisible());
    QVERIFY(!m_window->isEnding());
}

void FileSearchTest::fullPathJoinsWithOneSeparator_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("expected");

    QTest::newRow("root") << "/" << "/PROG.HEX";
    QTest::newRow("short directory") << "/tm" << "/tm/PROG.HEX";
    QTest::newRow("one letter") << "/a" << "/a/PROG.HEX";
    QTest::newRow("deeper") << "/home/user/src" << "/home/user/src/PROG.HEX";
    QTest::newRow("trailing separator") << "/mnt/usb/" << "/mnt/usb/PROG.HEX";
}

void FileSearchTest::fullPathJoinsWithOneSeparator()
{
    QFETCH(QString, dir);
    QFETCH(QString, expected);
    QCOMPARE(TreeWalk::fullPath(dir, QStringLiteral("PROG.HEX")), QDir::toNativeSeparators(expected));
}

void FileSearchTest::listsMatchesSubtreesFirst_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("count");

    // The lists order alpha, Beta, gamma; the walk takes the last first and
    // lists a directory's own files after all of its subtrees.
    QTest::newRow("whole tree")
        << "" << "*.hex"
        << QStringList{"gamma/g.hex", "Beta/two.hex", "alpha/inner/deep.hex", "alpha/one.hex", "a.hex", "b.HEX"}
        << " 6";
    QTest::newRow("subtree") << "alpha" << "*.hex" << QStringList{"alpha/inner/deep.hex", "alpha/one.hex"} << " 2";
    QTest::newRow("no subdirectories") << "alpha/inner" << "*.hex" << QStringList{"alpha/inner/deep.hex"} << " 1";
    QTest::newRow("two patterns") << "" << "*.s19;*.txt"
                                  << QStringList{"gamma/empty/readme.txt", "Beta/boot.s19", "notes.txt"} << " 3";
    QTest::newRow("nothing matches") << "" << "*.bin" << QStringList{} << "0";
}

void FileSearchTest::listsMatchesSubtreesFirst()
{
    QFETCH(QString, start);
    QFETCH(QString, pattern);
    QFETCH(QStringList, expected);
    QFETCH(QString, count);
    makeTree({"a.hex", "b.HEX", "notes.txt", "alpha/one.hex", "alpha/inner/deep.hex", "Beta/two.hex",
              "Beta/boot.s19", "gamma/g.hex", "gamma/empty/readme.txt"});

    search(start, pattern);
    QCOMPARE(found(), atAll(expected));
    QCOMPARE(countText(), count);
    verifyShowsResults();
    QVERIFY(m_boxes->plains.isEmpty());
    // The lists end where the search started.
    QCOMPARE(dirList()->path(), at(start));
    QCOMPARE(child<FileList>("filList")->Path(), at(start));
    QTRY_VERIFY(child<QPushButton>("cmdSearch")->hasFocus());
}

void FileSearchTest::deepTreeIsWalkedWhole()
{
    // Deeper than the walk keeps directories open: below that it opens
    // each by its full path.
    QStringList entries;
    QStringList expected;
    QString dir;
    for (int level = 0; level < 150; ++level) {
        const QString file = dir + QStringLiteral("f%1.hex").arg(level);
        entries << file;
        expected.prepend(file);
        dir += QStringLiteral("n/");
    }
    makeTree(entries);

    search(QString(), QStringLiteral("*.hex"));
    QCOMPARE(found(), atAll(expected));
    QCOMPARE(countText(), QStringLiteral(" 150"));
    verifyShowsResults();
}

void FileSearchTest::highlightedDirectoryIsOpenedBeforeSearching()
{
    makeTree({"top.hex", "sub/inner.hex"});
    QVERIFY(dirList()->setPath(at({})));
    dirList()->setHighlightedIndex(0);
    search(QString(), QStringLiteral("*.hex")); // setPath clears the highlight
    QCOMPARE(found(), atAll({"sub/inner.hex", "top.hex"}));

    child<QPushButton>("cmdSearch")->click(); // Reset
    QVERIFY(dirList()->setPath(at({})));
    dirList()->setHighlightedIndex(0);
    child<QPushButton>("cmdSearch")->click();
    QCOMPARE(dirList()->path(), at(QStringLiteral("sub")));
    QVERIFY(found().isEmpty());
    QCOMPARE(child<QPushButton>("cmdSearch")->text(), QStringLiteral("&Search"));
    QVERIFY(!child<QWidget>("Picture2")->isVisible());
}

void FileSearchTest::cancelKeepsWhatWasFound_data()
{
    QTest::addColumn<QString>("stopAt");
    QTest::addColumn<bool>("closeWindow");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("listsAt");

    // Without a stop the walk finds c/c1, b/y/y1, b/x/x1, b/b1, a/a1, r.
    // The visit that sees the Cancel and the one above it list nothing and
    // leave the lists where they are; the levels above that list what the
    // file list shows at that moment.
    QTest::newRow("in the start directory") << "" << false << QStringList{} << "";
    QTest::newRow("in the first subdirectory") << "c" << false << QStringList{} << "c";
    QTest::newRow("two levels down") << "b/x" << false
                                     << QStringList{"c/c1.hex", "b/y/y1.hex", "b/x/x1.hex"} << "b/x";
    QTest::newRow("in the last subdirectory") << "a" << false
                                              << QStringList{"c/c1.hex", "b/y/y1.hex", "b/x/x1.hex", "b/b1.hex"}
                                              << "a";
    QTest::newRow("window closed") << "b/x" << true << QStringList{"c/c1.hex", "b/y/y1.hex"} << "";
}

void FileSearchTest::cancelKeepsWhatWasFound()
{
    QFETCH(QString, stopAt);
    QFETCH(bool, closeWindow);
    QFETCH(QStringList, expected);
    QFETCH(QString, listsAt);
    makeTree({"r.hex", "a/a1.hex", "b/b1.hex", "b/x/x1.hex", "b/y/y1.hex", "c/c1.hex"});

    onceAt(at(stopAt), [this, closeWindow] {
        if (closeWindow)
            m_window->close();
        else
            pressCancel();
    });

    search(QString(), QStringLiteral("*.hex"));
    QCOMPARE(found(), atAll(expected));
    QVERIFY(!searching());
    QVERIFY(m_boxes->plains.isEmpty());
    if (closeWindow) {
        QVERIFY(m_window->isEnding());
        QVERIFY(!m_window->isVisible());
        return;
    }
    QCOMPARE(countText(), expected.isEmpty() ? QStringLiteral("0") : QStringLiteral(" %1").arg(expected.size()));
    verifyShowsResults();
    QCOMPARE(cancelPresses(), 1);
    QCOMPARE(dirList()->path(), at(listsAt));
    QCOMPARE(child<FileList>("filList")->Path(), at(listsAt));
}

void FileSearchTest::unreadableDirectoryIsSkipped_data()
{
    QTest::addColumn<bool>("removeDuringWalk");

    QTest::newRow("no permission") << false;
    QTest::newRow("removed after its parent was read") << true;
}

void FileSearchTest::unreadableDirectoryIsSkipped()
{
    QFETCH(bool, removeDuringWalk);
    makeTree({"r.hex", "a/a1.hex", "b/b1.hex", "b/deep/d1.hex", "c/c1.hex"});
    const QString locked = at(QStringLiteral("b"));

    auto restore = qScopeGuard([&] { QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
    if (removeDuringWalk) {
        // The start directory has been read with b in it; b goes while the
        // walk is in c, before it gets to b.
        onceAt(at(QStringLiteral("c")), [locked] { QVERIFY(QDir(locked).removeRecursively()); });
    } else {
        if (::geteuid() == 0)
            QSKIP("root reads a directory whatever its permissions");
        QVERIFY(QFile::setPermissions(locked, {}));
    }

    search(QString(), QStringLiteral("*.hex"));
    QCOMPARE(found(), atAll({"c/c1.hex", "a/a1.hex", "r.hex"}));
    QCOMPARE(countText(), QStringLiteral(" 3"));
    QVERIFY(m_boxes->plains.isEmpty());
    QVERIFY(m_boxes->warnings.isEmpty());
    verifyShowsResults();
}

void FileSearchTest::linkLoopsAreNotFollowed()
{
    makeTree({"r.hex", "a/a1.hex", "a/up -> ..", "a/self -> .", "b/b1.hex", "b/toA -> ../a", "c/c1.hex"});
    // Should the walk follow a loop, it is stopped rather than left to run.
    auto visits = std::make_shared<int>(0);
    QPushButton *cancel = child<QPushButton>("cmdExit");
    m_window->search().setVisitHook([visits, cancel](const QString &) {
        if (++*visits == 1000)
            QMetaObject::invokeMethod(cancel, &QAbstractButton::click, Qt::BlockingQueuedConnection);
    });

    search(QString(), QStringLiteral("*.hex"));
    QCOMPARE(cancelPresses(), 0);
    // a is reached first through b's link and not again under its own name.
    QCOMPARE(found(), atAll({"c/c1.hex", "b/toA/a1.hex", "b/b1.hex", "r.hex"}));
    QCOMPARE(countText(), QStringLiteral(" 4"));
    verifyShowsResults();

    // A new search starts afresh, and a link up out of the searched tree is
    // not followed either.
    child<QPushButton>("cmdSearch")->click();
    search(QStringLiteral("a"), QStringLiteral("*.hex"));
    QCOMPARE(found(), atAll({"a/a1.hex"}));
}

void FileSearchTest::linkedDirectoriesAreWalkedOnce()
{
    // From "in": z and y lead to the same folder outside, a to folders the
    // walk has been through already by their own names.
    makeTree({"in/a/a1.hex", "in/a/toB -> ../b", "in/a/toInner -> ../b/inner", "in/b/b1.hex",
              "in/b/inner/i1.hex", "in/y/toOut -> ../../out", "in/z/toOut -> ../../out", "out/o1.hex",
              "out/deeper/d1.hex", "out/deeper/back -> ../../in"});

    search(QStringLiteral("in"), QStringLiteral("*.hex"));
    QCOMPARE(found(), atAll({"in/z/toOut/deeper/d1.hex", "in/z/toOut/o1.hex", "in/b/inner/i1.hex", "in/b/b1.hex",
                             "in/a/a1.hex"}));
    verifyShowsResults();
}

void FileSearchTest::fullListEndsTheSearchOnce_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("entered"); // the directories the walk went into
    QTest::addColumn<bool>("full");

    // Without a limit the walk finds b/c/c1-c3, b/b1, a/a1 and r, and goes
    // into b, b/c, aa and a.
    QTest::newRow("filled in a subtree")
        << 2 << QStringList{"b/c/c1.hex", "b/c/c2.hex"} << QStringList{"b", "b/c"} << true;
    QTest::newRow("filled by the start directory")
        << 5 << QStringList{"b/c/c1.hex", "b/c/c2.hex", "b/c/c3.hex", "b/b1.hex", "a/a1.hex"}
        << QStringList{"b", "b/c", "aa", "a"} << true;
    QTest::newRow("exactly full, nothing more to add")
        << 6 << QStringList{"b/c/c1.hex", "b/c/c2.hex", "b/c/c3.hex", "b/b1.hex", "a/a1.hex", "r.hex"}
        << QStringList{"b", "b/c", "aa", "a"} << false;
}

void FileSearchTest::fullListEndsTheSearchOnce()
{
    QFETCH(int, capacity);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, entered);
    QFETCH(bool, full);
    makeTree({"r.hex", "a/a1.hex", "aa/note.txt", "b/b1.hex", "b/c/c1.hex", "b/c/c2.hex", "b/c/c3.hex"});
    FileSearch &searcher = m_window->search();
    QCOMPARE(searcher.capacity(), 32767);
    searcher.setCapacity(capacity);
    const std::shared_ptr<QStringList> walked = recordEntered();

    search(QString(), QStringLiteral("*.hex"));
    // One message; the walk went no further and what it found stays.
    QCOMPARE(m_boxes->plains, full ? QStringList{ListFull} : QStringList{});
    QVERIFY(m_boxes->warnings.isEmpty());
    QCOMPARE(found(), atAll(expected));
    QCOMPARE(countText(), QStringLiteral(" %1").arg(expected.size()));
    QCOMPARE(*walked, atAll(QStringList{QString()} + entered));
    verifyShowsResults();
    QVERIFY(!searching());

    // Reset as after any search.
    child<QPushButton>("cmdSearch")->click();
    QVERIFY(found().isEmpty());
    QCOMPARE(countText(), QStringLiteral("0"));
}

void FileSearchTest::batchesReachTheListWhileCancelIsPressed()
{
    // Thirty folders with one program each, walked from d29 down to d00.
    QStringList entries{"r.hex"};
    QStringList walkOrder;
    for (int i = 0; i < 30; ++i) {
        const QString name = QStringLiteral("d%1/p%1.hex").arg(i, 2, 10, QLatin1Char('0'));
        entries << name;
        walkOrder.prepend(name);
    }
    makeTree(entries);

    // On the way into d10, once the list shows some of what the walk found
    // before, the user presses Cancel.
    auto shownAtCancel = std::make_shared<QStringList>();
    FoundFilesList *list = child<FoundFilesList>("lstFoundFiles");
    QPushButton *cancel = child<QPushButton>("cmdExit");
    const QString stopAt = at(QStringLiteral("d10"));
    m_window->search().setVisitHook([=](const QString &dir) {
        if (dir != stopAt)
            return;
        int shown = 0;
        for (int wait = 0; wait < 5000 && shown == 0; ++wait) {
            QThread::msleep(1);
            QMetaObject::invokeMethod(list, [&] { shown = list->ListCount(); }, Qt::BlockingQueuedConnection);
        }
        QMetaObject::invokeMethod(list, [&] {
            *shownAtCancel = list->paths();
            cancel->click();
        }, Qt::BlockingQueuedConnection);
    });

    search(QString(), QStringLiteral("*.hex"));
    // The list was shown in batches during the walk, and after the Cancel
    // it holds all the walk found before, in order, each path once.
    const QStringList expected = atAll(walkOrder.mid(0, 19));
    QVERIFY(!shownAtCancel->isEmpty());
    QCOMPARE(found().mid(0, shownAtCancel->size()), *shownAtCancel);
    QCOMPARE(found(), expected);
    QCOMPARE(countText(), QStringLiteral(" 19"));
    QCOMPARE(cancelPresses(), 1);
    verifyShowsResults();
}

void FileSearchTest::directoryRemovedDuringTheWalk_data()
{
    QTest::addColumn<QString>("removeAt"); // as the walk is about to enter it
    QTest::addColumn<QString>("removed");
    QTest::addColumn<QStringList>("expected");

    // Without a change the walk finds c/c1, b/y/y1, b/x/x1, b/b1, a/a1, r.
    QTest::newRow("a sibling not yet entered") << "b/y" << "b/x"
                                               << QStringList{"c/c1.hex", "b/y/y1.hex", "b/b1.hex", "a/a1.hex", "r.hex"};
    // b was read before: its own files are listed as read; its folders are
    // gone before the walk gets into them.
    QTest::newRow("the directory being walked") << "b/y" << "b"
                                                << QStringList{"c/c1.hex", "b/b1.hex", "a/a1.hex", "r.hex"};
    QTest::newRow("the one about to be entered") << "a" << "a"
                                                 << QStringList{"c/c1.hex", "b/y/y1.hex", "b/x/x1.hex", "b/b1.hex", "r.hex"};
}

void FileSearchTest::directoryRemovedDuringTheWalk()
{
    QFETCH(QString, removeAt);
    QFETCH(QString, removed);
    QFETCH(QStringList, expected);
    makeTree({"r.hex", "a/a1.hex", "b/b1.hex", "b/x/x1.hex", "b/y/y1.hex", "c/c1.hex"});
    const QString gone = at(removed);
    onceAt(at(removeAt), [gone] { QVERIFY(QDir(gone).removeRecursively()); });

    search(QString(), QStringLiteral("*.hex"));
    QCOMPARE(found(), atAll(expected));
    QCOMPARE(countText(), QStringLiteral(" %1").arg(expected.size()));
    QVERIFY(m_boxes->plains.isEmpty());
    QVERIFY(m_boxes->warnings.isEmpty());
    verifyShowsResults();
    QCOMPARE(dirList()->path(), at({}));
}

void FileSearchTest::unexpectedFailureEndsTheSearchNotTheProgram()
{
    makeTree({"r.hex", "a/a1.hex", "b/b1.hex", "b/x/x1.hex", "b/y/y1.hex", "c/c1.hex"});
    const QString failAt = at(QStringLiteral("b/x"));
    m_window->search().setVisitHook([failAt](const QString &dir) {
        if (dir == failAt)
            throw std::runtime_error("The disk is on fire.");
    });

    search(QString(), QStringLiteral("*.hex"));
    QCOMPARE(m_boxes->plains, QStringList{QStringLiteral("The disk is on fire.")});
    QCOMPARE(found(), atAll({"c/c1.hex", "b/y/y1.hex"}));
    verifyShowsResults();
}

void FileSearchTest::resetBringsTheBrowserBack()
{
    makeTree({"r.hex", "a/a1.hex"});
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    search(QString(), QStringLiteral("*.hex"));
    QCOMPARE(found().size(), 2);

    auto *button = child<QPushButton>("cmdSearch");
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(found().isEmpty());
    QCOMPARE(countText(), QStringLiteral("0"));
    QVERIFY(!searching());
    QVERIFY(!child<QWidget>("Picture2")->isVisible());
    QVERIFY(child<QWidget>("Picture1")->isVisible());
    QCOMPARE(button->text(), QStringLiteral("&Search"));
    QCOMPARE(child<QPushButton>("cmdExit")->text(), QStringLiteral("E&xit"));
    QCOMPARE(dirList()->path(), m_home->path());
    QCOMPARE(child<FileList>("filList")->Path(), m_home->path());
    QCOMPARE(child<DriveList>("drvList")->Drive(), DriveList::driveText(QStorageInfo(m_home->path())));
    QTRY_VERIFY(child<QLineEdit>("txtSearchSpec")->hasFocus());

    // A new search counts from nothing again.
    search(QStringLiteral("a"), QStringLiteral("*.hex"));
    QCOMPARE(found(), atAll({"a/a1.hex"}));
    QCOMPARE(countText(), QStringLiteral(" 1"));
}

QTEST_MAIN(FileSearchTest)
#include "tst_filesearch.moc"
