// The drive, directory and file lists of the file browser, run against a
// real directory tree on disk.

#include "browser/dirlist.h"
#include "browser/drivelist.h"
#include "browser/filelist.h"
#include "browser/wildcard.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// Sets the access and modification times of `path` to `when`.
bool backdate(const QString &path, time_t when)
{
    const timespec times[2] = {{when, 0}, {when, 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

QPoint centreOf(const QAbstractItemView &list, int row)
{
    return list.visualRect(list.model()->index(row, 0)).center();
}

// What row `row` of a list shows, in `role`.
QVariant shown(const QAbstractItemView &list, int row, int role = Qt::DisplayRole)
{
    return list.model()->index(row, 0).data(role);
}

int rowsOf(const QAbstractItemView &list)
{
    return list.model()->rowCount();
}

// `path` if it is a mount point of its own, else an empty string. /proc and
// /sys serve as drives that no test directory lies on.
QString ownMountPoint(const QString &path)
{
    const QStorageInfo volume(path);
    return volume.isValid() && volume.rootPath() == path ? path : QString();
}

} // namespace

class TestFileLists : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void wildcardMatching_data();
    void wildcardMatching();
    void fileListFiltersByPattern_data();
    void fileListFiltersByPattern();
    void fileListSelection();

    void dirListListsSubdirectoriesAndAncestors();
    void dirListAtRoot();
    void dirListSetPath_data();
    void dirListSetPath();
    void listsRejectUnlistableDirectory_data();
    void listsRejectUnlistableDirectory();
    void dirListRewriteShowsChanges();
    void dirListRewriteKeepsUnchangedListing();
    void revisitedDirectoryShowsChanges_data();
    void revisitedDirectoryShowsChanges();
    void dirListClickHighlightsDoubleClickOpens();
    void dirListKeyOpensHighlighted_data();
    void dirListKeyOpensHighlighted();
    void dirListLostFocus();

    void driveListSelectsVolume();
    void driveTextLeadsToDrivesCurrentDirectory();

private:
    QTemporaryDir m_tree;
    QTemporaryDir m_other;
    QString m_root;
    QString m_locked;
};

void TestFileLists::initTestCase()
{
    QVERIFY(m_tree.isValid());
    QVERIFY(m_other.isValid());
    m_root = QDir::cleanPath(m_tree.path());
    const QDir root(m_root);

    const QStringList files = {
        QStringLiteral("prog.hex"),    QStringLiteral("PROG.HEX"),  QStringLiteral("a.hex"),
        QStringLiteral("a.s19"),       QStringLiteral("notes.txt"), QStringLiteral(".hidden.hex"),
        QStringLiteral("my prog.hex"), QStringLiteral("façade.hex"), QStringLiteral("[a].hex"),
        QStringLiteral("a+b.hex"),     QStringLiteral("noext"),
    };
    for (const QString &name : files)
        QVERIFY2(touch(root.filePath(name)), qPrintable(name));
    for (const QString &name : {QStringLiteral("b"), QStringLiteral("A"), QStringLiteral("a"),
                                QStringLiteral("c/deep"), QStringLiteral(".git"),
                                QStringLiteral("Ärger")}) {
        QVERIFY2(root.mkpath(name), qPrintable(name));
    }
    QVERIFY(QFile::link(root.filePath("c"), root.filePath("linkdir")));
    QVERIFY(QFile::link(root.filePath("prog.hex"), root.filePath("link.hex")));
    QVERIFY(QFile::link(root.filePath("missing.hex"), root.filePath("broken.hex")));

    m_locked = QDir(m_other.path()).filePath("locked");
    QVERIFY(QDir().mkpath(m_locked));
    QVERIFY(QFile::setPermissions(m_locked, {}));
}

void TestFileLists::cleanupTestCase()
{
    QFile::setPermissions(m_locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestFileLists::wildcardMatching_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("matches");

    QTest::newRow("extension, other case") << "*.Hex" << "PROG.hex" << true;
    QTest::newRow("extension needs its dot") << "*.hex" << "hex" << false;
    QTest::newRow("? is one character") << "p?og.hex" << "prog.hex" << true;
    QTest::newRow("? is not zero characters") << "p?og.hex" << "pog.hex" << false;
    QTest::newRow("? is one non-BMP character") << "?.s19" << "😀.s19" << true;
    QTest::newRow("star dot star, no dot") << "*.*" << "noext" << true;
    QTest::newRow("star, hidden name") << "*" << ".profile" << true;
    QTest::newRow("empty pattern") << "" << "anything" << true;
    QTest::newRow("blank pattern") << "  " << "anything" << true;
    QTest::newRow("second of two, trimmed") << " *.s19 ; *.hex " << "a.hex" << true;
    QTest::newRow("none of two") << "*.s19;*.hex" << "a.txt" << false;
    QTest::newRow("empty alternative is no wildcard") << "*.hex;" << "a.txt" << false;
    QTest::newRow("dot is literal") << "a.hex" << "aXhex" << false;
    QTest::newRow("brackets are literal") << "[a].hex" << "a.hex" << false;
    QTest::newRow("brackets match themselves") << "[a].hex" << "[A].HEX" << true;
    QTest::newRow("plus is literal") << "a+b.hex" << "aab.hex" << false;
    QTest::newRow("plus matches itself") << "a+b.hex" << "a+b.hex" << true;
    QTest::newRow("anchors are literal") << "^a$" << "^A$" << true;
    QTest::newRow("alternation is literal") << "(x)|y" << "y" << false;
    QTest::newRow("backslash is literal") << "dir\\*" << "DIR\\file" << true;
    QTest::newRow("stars backtrack") << "a*b*c" << "aXbYbZc" << true;
    QTest::newRow("stars need the tail") << "a*b*c" << "aXbYcZ" << false;
    QTest::newRow("star takes the last match") << "*a" << "banana" << true;
    QTest::newRow("non-ASCII case") << "FAÇADE.*" << "façade.hex" << true;
    QTest::newRow("whole name only") << "prog" << "prog.hex" << false;
}

void TestFileLists::wildcardMatching()
{
    QFETCH(QString, pattern);
    QFETCH(QString, name);
    QFETCH(bool, matches);
    QCOMPARE(WildcardPattern(pattern).matches(name), matches);
}

void TestFileLists::fileListFiltersByPattern_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("expected");

    // Hidden files, directories, the dangling link and the symlinked
    // directory never appear; the link to prog.hex does.
    const QStringList all = {"[a].hex",     "a+b.hex", "a.hex",     "a.s19",    "façade.hex",
                             "link.hex",    "my prog.hex", "noext", "notes.txt", "PROG.HEX",
                             "prog.hex"};
    const QStringList hex = {"[a].hex",  "a+b.hex",     "a.hex",    "façade.hex",
                             "link.hex", "my prog.hex", "PROG.HEX", "prog.hex"};
    QStringList hexAndS19 = hex;
    hexAndS19.insert(3, "a.s19");

    QTest::newRow("*.Hex") << "*.Hex" << hex;
    QTest::newRow("*.hex;*.s19") << "*.hex;*.s19" << hexAndS19;
    QTest::newRow("*.*") << "*.*" << all;
    QTest::newRow("*") << "*" << all;
    QTest::newRow("empty") << "" << all;
    QTest::newRow("p?og.*") << "p?og.*" << QStringList{"PROG.HEX", "prog.hex"};
    QTest::newRow("[a].hex") << "[a].hex" << QStringList{"[a].hex"};
    QTest::newRow("a+b.hex") << "a+b.hex" << QStringList{"a+b.hex"};
    QTest::newRow("names with blanks") << " notes.txt ; A.S19 " << QStringList{"a.s19", "notes.txt"};
    QTest::newRow("name with a blank") << "my *" << QStringList{"my prog.hex"};
    QTest::newRow("nothing") << "*.bin" << QStringList{};
}

void TestFileLists::fileListFiltersByPattern()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, expected);

    FileList files;
    QCOMPARE(files.Pattern(), QStringLiteral("*.*"));
    QVERIFY(files.setPath(m_root));
    files.setPattern(pattern);
    QCOMPARE(files.Pattern(), pattern);
    QCOMPARE(files.Path(), m_root);

    QStringList listed;
    for (int i = 0; i < files.ListCount(); ++i)
        listed << files.List(i);
    QCOMPARE(listed, expected);
    QCOMPARE(files.List(files.ListCount()), QString());
    QCOMPARE(files.List(-1), QString());
}

void TestFileLists::fileListSelection()
{
    FileList files;
    files.resize(300, 600);
    files.show();
    QVERIFY(QTest::qWaitForWindowExposed(&files));
    QVERIFY(files.setPath(m_root));
    QCOMPARE(files.selectedFileName(), QString());

    const auto clickOn = [&files](const QString &name) {
        const QList<QListWidgetItem *> found = files.findItems(name, Qt::MatchExactly);
        QVERIFY2(found.size() == 1, qPrintable(name));
        QTest::mouseClick(files.viewport(), Qt::LeftButton, {}, centreOf(files, files.row(found.first())));
    };

    clickOn(QStringLiteral("notes.txt"));
    QCOMPARE(files.selectedFileName(), QStringLiteral("notes.txt"));

    // Listing the same directory afresh keeps the selection while it is listed.
    files.setPattern(QStringLiteral("*.hex;*.TXT"));
    QCOMPARE(files.selectedFileName(), QStringLiteral("notes.txt"));
    QVERIFY(files.setPath(m_root));
    QCOMPARE(files.selectedFileName(), QStringLiteral("notes.txt"));
    files.setPattern(QStringLiteral("*.hex"));
    QCOMPARE(files.selectedFileName(), QString());

    // prog.hex and PROG.HEX are two files: the selection sticks to its own.
    clickOn(QStringLiteral("PROG.HEX"));
    QCOMPARE(files.selectedFileName(), QStringLiteral("PROG.HEX"));
    files.setPattern(QStringLiteral("p*"));
    QCOMPARE(files.selectedFileName(), QStringLiteral("PROG.HEX"));

    // Another directory starts without a selection.
    QVERIFY(files.setPath(QStringLiteral("c")));
    QCOMPARE(files.Path(), m_root + "/c");
    QCOMPARE(files.ListCount(), 0);
    QCOMPARE(files.selectedFileName(), QString());
}

void TestFileLists::dirListListsSubdirectoriesAndAncestors()
{
    DirList dirs;
    QVERIFY(dirs.setPath(m_root));
    QCOMPARE(dirs.path(), m_root);

    // .git is hidden; the link to c is listed like a directory.
    const QStringList names = {"A", "a", "b", "c", "linkdir", "Ärger"};
    QCOMPARE(dirs.subdirCount(), names.size());
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(dirs.entryPath(i), m_root + u'/' + names.at(i));
    QCOMPARE(dirs.entryPath(dirs.subdirCount()), QString());

    // -1 is the directory itself, then one step up per index down to "/".
    int index = -1;
    for (QString up = m_root;; up = QFileInfo(up).path(), --index) {
        QCOMPARE(dirs.entryPath(index), up);
        if (up == u"/")
            break;
    }
    QCOMPARE(dirs.entryPath(index - 1), QString());
    QCOMPARE(dirs.highlightedIndex(), -1);

    // Shown are the ancestors from the root, the directory, its subdirectories.
    const int depth = -index - 1;
    QCOMPARE(rowsOf(dirs), depth + 1 + dirs.subdirCount());
    QCOMPARE(shown(dirs, 0).toString(), QStringLiteral("/"));
    QCOMPARE(shown(dirs, depth).toString(), QFileInfo(m_root).fileName());
    QCOMPARE(shown(dirs, depth + 1).toString(), QStringLiteral("A"));
    QCOMPARE(shown(dirs, depth + 1, Qt::ToolTipRole).toString(), m_root + "/A");
    QCOMPARE(dirs.currentIndex().row(), depth);

    // Open folders (the directory and its ancestors) and closed ones (its
    // subdirectories) have icons of their own.
    const auto look = [&](int row) { return shown(dirs, row, Qt::DecorationRole).value<QIcon>().pixmap(16).toImage(); };
    QVERIFY(!look(0).isNull() && !look(depth + 1).isNull());
    QCOMPARE(look(0), look(depth));
    QCOMPARE(look(depth + 1), look(rowsOf(dirs) - 1));
    QVERIFY(look(depth) != look(depth + 1));
}

void TestFileLists::dirListAtRoot()
{
    DirList dirs;
    QVERIFY(dirs.setPath(QStringLiteral("/")));
    QCOMPARE(dirs.path(), QStringLiteral("/"));
    QCOMPARE(dirs.entryPath(-1), QStringLiteral("/"));
    QCOMPARE(dirs.entryPath(-2), QString());
    QVERIFY(dirs.subdirCount() > 0);
    QVERIFY(dirs.entryPath(0).startsWith(u'/') && !dirs.entryPath(0).startsWith(u"//"));
    QCOMPARE(rowsOf(dirs), dirs.subdirCount() + 1);
}

void TestFileLists::dirListSetPath_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("subdirs");

    QTest::newRow("absolute") << "/" << m_root + "/c" << m_root + "/c" << 1;
    QTest::newRow("trailing slash") << "/" << m_root + "/c/" << m_root + "/c" << 1;
    QTest::newRow("relative child") << m_root << "c" << m_root + "/c" << 1;
    QTest::newRow("relative two down") << m_root << "c/deep" << m_root + "/c/deep" << 0;
    QTest::newRow("parent") << m_root + "/c/deep" << ".." << m_root + "/c" << 1;
    QTest::newRow("sideways") << m_root + "/b" << "../c" << m_root + "/c" << 1;
    QTest::newRow("current") << m_root << "." << m_root << 6;
    QTest::newRow("symlinked directory keeps its name") << m_root << "linkdir" << m_root + "/linkdir" << 1;
    QTest::newRow("non-ASCII") << m_root << "Ärger" << m_root + "/Ärger" << 0;
}

void TestFileLists::dirListSetPath()
{
    QFETCH(QString, start);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(int, subdirs);

    DirList dirs;
    QVERIFY(dirs.setPath(start));
    dirs.setHighlightedIndex(0);

    // Change() comes before setPath returns, with the new directory listed.
    QStringList seen;
    connect(&dirs, &DirList::pathChanged, this, [&] {
        seen << dirs.path() + u'|' + QString::number(dirs.subdirCount());
    });
    QString error;
    QVERIFY2(dirs.setPath(text, &error), qPrintable(error));
    QCOMPARE(seen, QStringList{expected + u'|' + QString::number(subdirs)});
    QCOMPARE(dirs.path(), expected);
    QCOMPARE(dirs.highlightedIndex(), -1);
}

void TestFileLists::listsRejectUnlistableDirectory_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("named");
    QTest::addColumn<bool>("needsNonRoot");

    QTest::newRow("missing") << m_root + "/nope" << m_root + "/nope" << false;
    QTest::newRow("relative missing") << "nope/deeper" << m_root + "/nope/deeper" << false;
    QTest::newRow("a file") << m_root + "/notes.txt" << m_root + "/notes.txt" << false;
    QTest::newRow("dangling link") << "broken.hex" << m_root + "/broken.hex" << false;
    QTest::newRow("not a drive") << "/nowhere [ext4]" << "/nowhere [ext4]" << false;
    QTest::newRow("unreadable") << m_locked << m_locked << true;
}

void TestFileLists::listsRejectUnlistableDirectory()
{
    QFETCH(QString, text);
    QFETCH(QString, named);
    QFETCH(bool, needsNonRoot);
    if (needsNonRoot && ::geteuid() == 0)
        QSKIP("root can list a directory without permissions");

    DirList dirs;
    QVERIFY(dirs.setPath(m_root));
    dirs.setHighlightedIndex(2);
    QSignalSpy changes(&dirs, &DirList::pathChanged);
    QString error;
    QVERIFY(!dirs.setPath(text, &error));
    QVERIFY2(error.contains(named), qPrintable(error));
    QCOMPARE(changes.count(), 0);
    QCOMPARE(dirs.path(), m_root);
    QCOMPARE(dirs.subdirCount(), 6);
    QCOMPARE(dirs.highlightedIndex(), 2);

    FileList files;
    QVERIFY(files.setPath(m_root));
    const int listed = files.ListCount();
    error.clear();
    QVERIFY(!files.setPath(text, &error));
    QVERIFY2(error.contains(named), qPrintable(error));
    QCOMPARE(files.Path(), m_root);
    QCOMPARE(files.ListCount(), listed);
}

void TestFileLists::dirListRewriteShowsChanges()
{
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QDir top(scratch.path());
    QVERIFY(top.mkdir("one"));

    DirList dirs;
    QVERIFY(dirs.setPath(top.path()));
    QCOMPARE(dirs.subdirCount(), 1);

    QSignalSpy changes(&dirs, &DirList::pathChanged);
    QVERIFY(top.mkdir("two"));
    QVERIFY(dirs.setPath(top.path()));
    QCOMPARE(changes.count(), 1);
    QCOMPARE(dirs.subdirCount(), 2);
    QCOMPARE(dirs.entryPath(1), top.filePath("two"));

    QVERIFY(top.rmdir("one"));
    QVERIFY(dirs.setPath(top.path()));
    QCOMPARE(changes.count(), 2);
    QCOMPARE(dirs.subdirCount(), 1);
    QCOMPARE(dirs.entryPath(0), top.filePath("two"));
}

void TestFileLists::revisitedDirectoryShowsChanges_data()
{
    QTest::addColumn<bool>("files"); // the file list, else the directory list
    QTest::newRow("directory list") << false;
    QTest::newRow("file list") << true;
}

void TestFileLists::revisitedDirectoryShowsChanges()
{
    // Coming back to a directory shows what changed there meanwhile, even
    // behind a modification time put back.
    QFETCH(bool, files);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QDir top(scratch.path());
    QVERIFY(top.mkdir("a") && top.mkdir("b"));
    const auto create = [&](const char *name) {
        QFile file(top.filePath(QString::fromLatin1(name)));
        return files ? file.open(QIODevice::WriteOnly) : top.mkdir(QString::fromLatin1(name));
    };
    QVERIFY(create("a/old.x"));
    const time_t anHourAgo = ::time(nullptr) - 3600;
    QVERIFY(backdate(top.filePath("a"), anHourAgo));

    DirList dirs;
    FileList fileList;
    fileList.setPattern(QStringLiteral("*.*"));
    const auto visit = [&](const QString &dir) { return files ? fileList.setPath(dir) : dirs.setPath(dir); };
    const auto listed = [&] {
        QStringList names;
        const int n = files ? fileList.ListCount() : dirs.subdirCount();
        for (int i = 0; i < n; ++i)
            names << QFileInfo(files ? fileList.List(i) : dirs.entryPath(i)).fileName();
        return names;
    };

    QVERIFY(visit(top.filePath("a")));
    QCOMPARE(listed(), QStringList({"old.x"}));
    QVERIFY(visit(top.filePath("b")));
    QVERIFY(create("a/new.x"));
    QVERIFY(backdate(top.filePath("a"), anHourAgo));
    QVERIFY(visit(top.filePath("a")));
    QCOMPARE(listed(), QStringList({"new.x", "old.x"}));
}

void TestFileLists::dirListRewriteKeepsUnchangedListing()
{
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QDir top(scratch.path());
    QVERIFY(top.mkdir("x"));
    // An old modification time: nothing in the directory looks new.
    const time_t anHourAgo = ::time(nullptr) - 3600;
    QVERIFY(backdate(top.path(), anHourAgo));

    DirList dirs;
    QVERIFY(dirs.setPath(top.path()));
    dirs.setHighlightedIndex(0);

    // Nothing changed: the rows are the same ones, yet Change() comes.
    QSignalSpy changes(&dirs, &DirList::pathChanged);
    QSignalSpy rebuilt(dirs.model(), &QAbstractItemModel::modelReset);
    QVERIFY(dirs.setPath(top.path()));
    QCOMPARE(changes.count(), 1);
    QCOMPARE(dirs.highlightedIndex(), -1);
    QCOMPARE(rebuilt.count(), 0);

    // A new entry with the old time put back still shows.
    QVERIFY(top.mkdir("y"));
    QVERIFY(backdate(top.path(), anHourAgo));
    QVERIFY(dirs.setPath(top.path()));
    QCOMPARE(changes.count(), 2);
    QCOMPARE(dirs.subdirCount(), 2);
    QCOMPARE(dirs.entryPath(1), top.filePath("y"));
}

void TestFileLists::dirListClickHighlightsDoubleClickOpens()
{
    DirList dirs;
    dirs.resize(300, 800);
    dirs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dirs));
    QVERIFY(dirs.setPath(m_root));
    const int firstSubdirRow = rowsOf(dirs) - dirs.subdirCount();
    QSignalSpy changes(&dirs, &DirList::pathChanged);

    QTest::mouseClick(dirs.viewport(), Qt::LeftButton, {}, centreOf(dirs, firstSubdirRow + 2));
    QCOMPARE(dirs.highlightedIndex(), 2);
    QCOMPARE(dirs.entryPath(dirs.highlightedIndex()), m_root + "/b");
    QTest::mouseClick(dirs.viewport(), Qt::LeftButton, {}, centreOf(dirs, 0));
    QCOMPARE(dirs.highlightedIndex(), -firstSubdirRow);
    QCOMPARE(dirs.entryPath(dirs.highlightedIndex()), QStringLiteral("/"));
    QCOMPARE(dirs.path(), m_root);
    QCOMPARE(changes.count(), 0);

    // A double-click arrives as press, release, double-click, release.
    const QPoint onC = centreOf(dirs, firstSubdirRow + 3);
    QTest::mouseClick(dirs.viewport(), Qt::LeftButton, {}, onC);
    QCOMPARE(changes.count(), 0);
    QTest::mouseDClick(dirs.viewport(), Qt::LeftButton, {}, onC);
    QTest::mouseRelease(dirs.viewport(), Qt::LeftButton, {}, onC);
    QCOMPARE(dirs.path(), m_root + "/c");
    QCOMPARE(changes.count(), 1);
    QCOMPARE(dirs.highlightedIndex(), -1);
    QCOMPARE(dirs.subdirCount(), 1);
}

void TestFileLists::dirListKeyOpensHighlighted_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("expected");

    QTest::newRow("Return on a subdirectory") << int(Qt::Key_Return) << 3 << m_root + "/c";
    QTest::newRow("Enter on the parent") << int(Qt::Key_Enter) << -2 << QFileInfo(m_root).path();
    QTest::newRow("Return on the root") << int(Qt::Key_Return) << -(int(m_root.count(u'/')) + 1)
                                        << QStringLiteral("/");
}

void TestFileLists::dirListKeyOpensHighlighted()
{
    QFETCH(int, key);
    QFETCH(int, index);
    QFETCH(QString, expected);

    DirList dirs;
    dirs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dirs));
    QVERIFY(dirs.setPath(m_root));
    dirs.setHighlightedIndex(index);
    QCOMPARE(dirs.highlightedIndex(), index);
    QSignalSpy changes(&dirs, &DirList::pathChanged);
    QTest::keyClick(&dirs, Qt::Key(key));
    QCOMPARE(dirs.path(), expected);
    QCOMPARE(changes.count(), 1);
}

void TestFileLists::dirListLostFocus()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *dirs = new DirList;
    auto *edit = new QLineEdit;
    layout->addWidget(dirs);
    layout->addWidget(edit);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QSignalSpy lost(dirs, &DirList::focusLost);
    dirs->setFocus(Qt::OtherFocusReason);
    QVERIFY(dirs->hasFocus());
    QCOMPARE(lost.count(), 0);
    edit->setFocus(Qt::TabFocusReason);
    QVERIFY(edit->hasFocus());
    QCOMPARE(lost.count(), 1);
}

void TestFileLists::driveListSelectsVolume()
{
    DriveList drives;
    const QStorageInfo tmpVolume(m_root);
    const QString tmpDrive = DriveList::driveText(tmpVolume);
    QVERIFY2(tmpDrive.startsWith(tmpVolume.rootPath() + QStringLiteral(" [")) && tmpDrive.endsWith(u']'),
             qPrintable(tmpDrive));

    QVERIFY(drives.setDrive(m_root));
    QCOMPARE(drives.Drive(), tmpDrive);
    QCOMPARE(drives.currentText(), tmpDrive);
    QVERIFY(!drives.setDrive(QString()));
    QVERIFY(!drives.setDrive(QStringLiteral("relative/path")));
    QCOMPARE(drives.Drive(), tmpDrive);

    const QString proc = ownMountPoint(QStringLiteral("/proc"));
    const QString sys = ownMountPoint(QStringLiteral("/sys"));
    if (proc.isEmpty() || sys.isEmpty() || tmpVolume.rootPath() == proc || tmpVolume.rootPath() == sys)
        QSKIP("needs /proc and /sys mounted as drives of their own");

    // Kernel file systems are no drives until a path on one is written.
    for (int i = 0; i < drives.count(); ++i) {
        const QString text = drives.itemText(i);
        QVERIFY2(!text.startsWith(proc + u' ') && !text.startsWith(sys + u' '), qPrintable(text));
    }

    QStringList seen;
    connect(&drives, &DriveList::Change, this, [&] { seen << drives.Drive(); });
    const int listed = drives.count();
    const QString procDrive = DriveList::driveText(QStorageInfo(proc));
    const QString sysDrive = DriveList::driveText(QStorageInfo(sys));

    QVERIFY(drives.setDrive(sys));
    QCOMPARE(drives.Drive(), sysDrive);
    QCOMPARE(drives.count(), listed + 1);
    QCOMPARE(seen, QStringList{sysDrive});

    // /proc goes in before the selected /sys: still a single Change.
    QVERIFY(drives.setDrive(QStringLiteral("/proc/self")));
    QCOMPARE(drives.Drive(), procDrive);
    QCOMPARE(drives.count(), listed + 2);
    QCOMPARE(seen, QStringList({sysDrive, procDrive}));

    QVERIFY(drives.setDrive(m_root + "/b"));
    QCOMPARE(seen, QStringList({sysDrive, procDrive, tmpDrive}));
    QVERIFY(drives.setDrive(m_root));
    QCOMPARE(seen.size(), 3); // same drive: no Change

    QVERIFY(drives.setDrive(procDrive));
    QVERIFY(drives.setDrive(m_root + "/not/there/yet"));
    QCOMPARE(seen, QStringList({sysDrive, procDrive, tmpDrive, procDrive, tmpDrive}));
    QCOMPARE(drives.count(), listed + 2);
}

void TestFileLists::driveTextLeadsToDrivesCurrentDirectory()
{
    const QString saved = QDir::currentPath();
    const auto restore = qScopeGuard([&saved] { QDir::setCurrent(saved); });
    QVERIFY(QDir::setCurrent(m_root + "/b"));
    const QString working = QDir::currentPath();

    DriveList drives;
    QVERIFY(drives.setDrive(m_root));
    DirList dirs;
    QVERIFY(dirs.setPath(m_root + "/c"));
    QString error;
    QVERIFY2(dirs.setPath(drives.Drive(), &error), qPrintable(error));
    QCOMPARE(dirs.path(), working);

    const QString proc = ownMountPoint(QStringLiteral("/proc"));
    if (proc.isEmpty() || proc == QStorageInfo(working).rootPath())
        QSKIP("needs /proc mounted as a drive of its own");
    QVERIFY2(dirs.setPath(DriveList::driveText(QStorageInfo(proc)), &error), qPrintable(error));
    QCOMPARE(dirs.path(), proc);
}

QTEST_MAIN(TestFileLists)
#include "tst_filelists.moc"
