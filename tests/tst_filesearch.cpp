// The recursive file search of the main window, run on real directory trees
// through the real window and its lists.
#include "mainwin/dirlist.h"
#include "mainwin/drivelist.h"
#include "mainwin/filelist.h"
#include "mainwin/filesearch.h"
#include "mainwin/varnel.h"
#include "tests/support/messagerecorder.h"
#include "tests/support/testhome.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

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
    void highlightedDirectoryIsOpenedBeforeSearching();
    void cancelKeepsWhatWasFound_data();
    void cancelKeepsWhatWasFound();
    void unreadableDirectoryIsSkipped_data();
    void unreadableDirectoryIsSkipped();
    void linkLoopsAreNotFollowed();
    void fullListWarnsPerDirectoryAndWalksOn();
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
    // Runs `action` the first time the directory list shows `dir`.
    void onceAt(const QString &dir, std::function<void()> action);
    // Presses Cancel; the press waits in the event queue for the walk.
    void postCancel();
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
    std::unique_ptr<Varnel> m_window;
};

void FileSearchTest::init()
{
    m_home = std::make_unique<TestHome>();
    m_home->enter();
    m_boxes = std::make_unique<MessageRecorder>();
    m_tree = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tree->isValid());
    m_window = std::make_unique<Varnel>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void FileSearchTest::cleanup()
{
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
    QTest::mouseClick(child<QPushButton>("cmdSearch"), Qt::LeftButton);
}

void FileSearchTest::onceAt(const QString &dir, std::function<void()> action)
{
    auto done = std::make_shared<bool>(false);
    connect(dirList(), &DirList::Change, m_window.get(), [this, dir, action, done] {
        if (!*done && dirList()->Path() == dir) {
            *done = true;
            action();
        }
    });
}

void FileSearchTest::postCancel()
{
    QMetaObject::invokeMethod(child<QPushButton>("cmdExit"), &QAbstractButton::click, Qt::QueuedConnection);
}

QStringList FileSearchTest::found() const
{
    const auto *list = child<QListWidget>("lstFoundFiles");
    QStringList paths;
    for (int row = 0; row < list->count(); ++row)
        paths << list->item(row)->text();
    return paths;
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
    QCOMPARE(FileSearch::fullPath(dir, QStringLiteral("PROG.HEX")), QDir::toNativeSeparators(expected));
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
    QCOMPARE(dirList()->Path(), at(start));
    QCOMPARE(child<FileList>("filList")->Path(), at(start));
    QTRY_VERIFY(child<QPushButton>("cmdSearch")->hasFocus());
}

void FileSearchTest::highlightedDirectoryIsOpenedBeforeSearching()
{
    makeTree({"top.hex", "sub/inner.hex"});
    QVERIFY(dirList()->setPath(at({})));
    dirList()->setListIndex(0);
    search(QString(), QStringLiteral("*.hex")); // setPath clears the highlight
    QCOMPARE(found(), atAll({"sub/inner.hex", "top.hex"}));

    child<QPushButton>("cmdSearch")->click(); // Reset
    QVERIFY(dirList()->setPath(at({})));
    dirList()->setListIndex(0);
    child<QPushButton>("cmdSearch")->click();
    QCOMPARE(dirList()->Path(), at(QStringLiteral("sub")));
    QVERIFY(found().isEmpty());
    QCOMPARE(child<QPushButton>("cmdSearch")->text(), QStringLiteral("&Search"));
    QVERIFY(!child<QWidget>("Picture2")->isVisible());
}

void FileSearchTest::cancelKeepsWhatWasFound_data()
{
    QTest::addColumn<QString>("stopAt");
    QTest::addColumn<bool>("closeWindow");
    QTest::addColumn<QStringList>("expected");

    // Without a stop the walk finds c/c1, b/y/y1, b/x/x1, b/b1, a/a1, r.
    // The visit that sees the Cancel and the one above it list nothing; the
    // levels above that list what the file list shows at that moment.
    QTest::newRow("in the start directory") << "" << false << QStringList{};
    QTest::newRow("in the first subdirectory") << "c" << false << QStringList{};
    QTest::newRow("two levels down") << "b/x" << false
                                     << QStringList{"c/c1.hex", "b/y/y1.hex", "b/x/x1.hex"};
    QTest::newRow("in the last subdirectory") << "a" << false
                                              << QStringList{"c/c1.hex", "b/y/y1.hex", "b/x/x1.hex", "b/b1.hex"};
    QTest::newRow("window closed") << "b/x" << true << QStringList{"c/c1.hex", "b/y/y1.hex"};
}

void FileSearchTest::cancelKeepsWhatWasFound()
{
    QFETCH(QString, stopAt);
    QFETCH(bool, closeWindow);
    QFETCH(QStringList, expected);
    makeTree({"r.hex", "a/a1.hex", "b/b1.hex", "b/x/x1.hex", "b/y/y1.hex", "c/c1.hex"});

    const auto stop = [this, closeWindow] {
        if (closeWindow)
            QMetaObject::invokeMethod(m_window.get(), &QWidget::close, Qt::QueuedConnection);
        else
            postCancel();
    };
    if (stopAt.isEmpty())
        stop();
    else
        onceAt(at(stopAt), stop);

    search(QString(), QStringLiteral("*.hex"));
    QCOMPARE(found(), atAll(expected));
    QVERIFY(!m_window->state().SearchActive);
    QVERIFY(m_boxes->plains.isEmpty());
    if (closeWindow) {
        QVERIFY(m_window->isEnding());
        QVERIFY(!m_window->isVisible());
        return;
    }
    QCOMPARE(countText(), expected.isEmpty() ? QStringLiteral("0") : QStringLiteral(" %1").arg(expected.size()));
    verifyShowsResults();
    QCOMPARE(m_window->state().CancelPresses, 1);
}

void FileSearchTest::unreadableDirectoryIsSkipped_data()
{
    QTest::addColumn<bool>("removeDuringWalk");

    QTest::newRow("no permission") << false;
    QTest::newRow("removed after it was listed") << true;
}

void FileSearchTest::unreadableDirectoryIsSkipped()
{
    QFETCH(bool, removeDuringWalk);
    makeTree({"r.hex", "a/a1.hex", "b/b1.hex", "b/deep/d1.hex", "c/c1.hex"});
    const QString locked = at(QStringLiteral("b"));

    auto restore = qScopeGuard([&] { QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
    if (removeDuringWalk) {
        // Once c is done the start directory is listed again with b in it;
        // b goes before the walk gets there.
        onceAt(at(QStringLiteral("c")), [this, locked] {
            onceAt(at({}), [locked] { QVERIFY(QDir(locked).removeRecursively()); });
        });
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
    connect(dirList(), &DirList::Change, m_window.get(), [this, visits] {
        if (++*visits == 1000)
            postCancel();
    });

    search(QString(), QStringLiteral("*.hex"));
    QVERIFY(!m_window->state().CancelPresses);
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

void FileSearchTest::fullListWarnsPerDirectoryAndWalksOn()
{
    makeTree({"r.hex", "a/a1.hex", "aa/note.txt", "b/b1.hex", "b/c/c1.hex", "b/c/c2.hex", "b/c/c3.hex"});
    FileSearch &searcher = m_window->search();
    QCOMPARE(searcher.capacity(), 32767);
    searcher.setCapacity(2);

    search(QString(), QStringLiteral("*.hex"));
    // c fills the list and its parent b gives up; the start directory goes
    // on with aa (nothing to add, no message) and a (one more message).
    QCOMPARE(found(), atAll({"b/c/c1.hex", "b/c/c2.hex"}));
    QCOMPARE(countText(), QStringLiteral(" 2"));
    QCOMPARE(m_boxes->plains, QStringList(2, ListFull));
    QVERIFY(m_boxes->warnings.isEmpty());
    QCOMPARE(dirList()->Path(), at(QStringLiteral("a")));
    verifyShowsResults();
}

void FileSearchTest::unexpectedFailureEndsTheSearchNotTheProgram()
{
    makeTree({"r.hex", "a/a1.hex", "b/b1.hex", "b/x/x1.hex", "b/y/y1.hex", "c/c1.hex"});
    onceAt(at(QStringLiteral("b/x")), [] { throw std::runtime_error("The disk is on fire."); });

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
    QVERIFY(!m_window->state().SearchActive);
    QVERIFY(!child<QWidget>("Picture2")->isVisible());
    QVERIFY(child<QWidget>("Picture1")->isVisible());
    QCOMPARE(button->text(), QStringLiteral("&Search"));
    QCOMPARE(child<QPushButton>("cmdExit")->text(), QStringLiteral("E&xit"));
    QCOMPARE(dirList()->Path(), m_home->path());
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
