// Directory trees the browser and the search must survive: a folder of
// 10,000 entries, names with blanks, non-ASCII letters, newlines and other
// characters a pattern or a path could trip on, and folders an ordinary
// user may not read. The lists show every entry as it is named, the search
// finds each with its full path, a listed file can be sent, and the program
// never ends on its own.
#include "browser/dirlist.h"
#include "browser/filelist.h"
#include "browser/filesearch.h"
#include "browser/foundfileslist.h"
#include "browser/treewalk.h"
#include "mainwin/mainwindow.h"
#include "tests/support/loaderfixture.h"
#include "tests/support/ordinaryrights.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets a path's times an hour back: a tree that existed before the program
// looked at it, rather than one still being written.
void backdate(const QString &path)
{
    const time_t when = time(nullptr) - 3600;
    const timespec times[2] = {{when, 0}, {when, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

} // namespace

class FaultsTreeTest : public QObject
{
    Q_OBJECT

private slots:

    void tenThousandEntriesInOneFolder();
    void oddNamesAreListedFoundAndSent_data();
    void oddNamesAreListedFoundAndSent();
    void unreadableFoldersAreSkipped();
    void nameThatIsNotUtf8FailsClearly();

private:
    template<typename T> static T *child(MainWindow &window, const char *name)
    {
        T *found = window.findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no child %s", name);
        return found;
    }
    // Runs a search for `pattern` from `dir`, as the user does.
    static QStringList search(MainWindow &window, const QString &dir, const QString &pattern)
    {
        child<QLineEdit>(window, "txtSearchSpec")->setText(pattern);
        if (!child<DirList>(window, "dirList")->setPath(dir))
            qFatal("cannot open %s", qPrintable(dir));
        QSignalSpy ended(&window.search(), &FileSearch::finished);
        QTest::mouseClick(child<QPushButton>(window, "cmdSearch"), Qt::LeftButton);
        // A hang detector: the walks here take seconds at most.
        if (!ended.wait(120'000))
            qFatal("the search did not end");
        return child<FoundFilesList>(window, "lstFoundFiles")->paths();
    }
    static void expectSearchEnded(MainWindow &window)
    {
        QVERIFY(window.isVisible());
        QVERIFY(!window.isEnding());
        QCOMPARE(child<QPushButton>(window, "cmdSearch")->text(), QStringLiteral("&Reset"));
        QCOMPARE(child<QPushButton>(window, "cmdExit")->text(), QStringLiteral("E&xit"));
    }
};

void FaultsTreeTest::tenThousandEntriesInOneFolder()
{
    LoaderFixture f(answeringLoader());
    // A folder of 10,000 files, every fifth a program, and one of 10,000
    // folders, every hundredth holding a program: the search walks both. A
    // search that rebuilt a row per subfolder at each return to the parent
    // took minutes here.
    const QDir top(QDir(f.home().path()).filePath(QStringLiteral("big")));
    const QDir filesDir(top.filePath(QStringLiteral("files")));
    const QDir foldersDir(top.filePath(QStringLiteral("folders")));
    for (const QDir &dir : {filesDir, foldersDir})
        QVERIFY(QDir().mkpath(dir.path()));
    QStringList programs;
    QStringList nested;
    for (int i = 0; i < 10000; ++i) {
        const QString name = QStringLiteral("f%1.%2").arg(i, 5, 10, QLatin1Char('0')).arg(i % 5 ? "txt" : "hex");
        QFile file(filesDir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (i % 5 == 0)
            programs << name;
        const QString folder = QStringLiteral("d%1").arg(i, 5, 10, QLatin1Char('0'));
        QVERIFY(foldersDir.mkdir(folder));
        if (i % 100 == 0) {
            QFile inner(foldersDir.filePath(folder + QStringLiteral("/inner.hex")));
            QVERIFY(inner.open(QIODevice::WriteOnly));
            nested.prepend(TreeWalk::fullPath(foldersDir.filePath(folder), QStringLiteral("inner.hex")));
        }
        backdate(foldersDir.filePath(folder));
    }
    for (const QDir &dir : {filesDir, foldersDir, top})
        backdate(dir.path());
    MainWindow &window = f.start();

    auto *dirs = child<DirList>(window, "dirList");
    auto *files = child<FileList>(window, "filList");
    QVERIFY(dirs->setPath(foldersDir.path()));
    QCOMPARE(dirs->subdirCount(), 10000);
    QCOMPARE(dirs->entryPath(0), foldersDir.filePath(QStringLiteral("d00000")));
    QCOMPARE(dirs->entryPath(9999), foldersDir.filePath(QStringLiteral("d09999")));
    QCOMPARE(dirs->model()->rowCount(), 10000 + int(QDir(foldersDir.path()).absolutePath().count(u'/')) + 1);
    QVERIFY(dirs->setPath(filesDir.path()));
    QCOMPARE(files->Path(), filesDir.path());
    child<QLineEdit>(window, "txtSearchSpec")->setText(QStringLiteral("*.*"));
    QCOMPARE(files->ListCount(), 10000);
    child<QLineEdit>(window, "txtSearchSpec")->setText(QStringLiteral("*.Hex"));
    QCOMPARE(files->ListCount(), programs.size());
    for (int i = 0; i < files->ListCount(); ++i)
        QCOMPARE(files->List(i), programs.at(i));

    // The search visits every folder, the last listed first: the programs
    // in "folders" (from its last subfolder back), then those in "files".
    QStringList expected = nested;
    for (const QString &name : std::as_const(programs))
        expected << TreeWalk::fullPath(filesDir.path(), name);
    QCOMPARE(search(window, top.path(), QStringLiteral("*.hex")), expected);
    QCOMPARE(child<QLabel>(window, "lblCount")->text(), QStringLiteral(" %1").arg(expected.size()));
    expectSearchEnded(window);
    QVERIFY(f.boxes().plains.isEmpty());
    QVERIFY(f.boxes().warnings.isEmpty());

    // A program found there is sent like any other.
    QTest::mouseClick(child<QPushButton>(window, "cmdSearch"), Qt::LeftButton); // Reset
    QVERIFY(dirs->setPath(filesDir.path()));
    f.writeFile(QStringLiteral("big/files/f09995.hex"), patternBytes(20));
    f.select(QStringLiteral("f09995.hex"));
    f.click("Send2hc11");
    QCOMPARE(f.message(), QStringLiteral("Send Complete"));
    QVERIFY(f.target().waitFor([&] { return f.memory() == patternBytes(20); }, 5000));
}

void FaultsTreeTest::oddNamesAreListedFoundAndSent_data()
{
    QTest::addColumn<QByteArray>("folder"); // as bytes on the disk, "" for the home folder
    QTest::addColumn<QByteArray>("name");

    QTest::newRow("blanks") << QByteArray() << QByteArray("my first prog.hex");
    QTest::newRow("leading and trailing blanks") << QByteArray() << QByteArray("  prog .hex");
    QTest::newRow("non-ASCII") << QByteArray() << QByteArray("Prüfprogramm-日本.hex");
    QTest::newRow("emoji") << QByteArray() << QByteArray("\xf0\x9f\x98\x80.hex");
    QTest::newRow("newline") << QByteArray() << QByteArray("two\nlines.hex");
    QTest::newRow("tab and carriage return") << QByteArray() << QByteArray("tab\there\r.hex");
    QTest::newRow("wildcard and pattern characters") << QByteArray() << QByteArray("[a]*?;x.hex");
    QTest::newRow("backslash and quotes") << QByteArray() << QByteArray("C:\\dir\\\"q\".hex");
    QTest::newRow("percent and dollar") << QByteArray() << QByteArray("%PATH%$HOME.hex");
    QTest::newRow("folder with a newline") << QByteArray("new\nfolder") << QByteArray("inner.hex");
    QTest::newRow("folder with blanks and non-ASCII") << QByteArray("Mes programmes à moi")
                                                      << QByteArray("ÉTÉ.HEX");
}

void FaultsTreeTest::oddNamesAreListedFoundAndSent()
{
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, name);
    LoaderFixture f(answeringLoader());
    const QString dir = folder.isEmpty() ? f.home().path() : QDir(f.home().path()).filePath(QFile::decodeName(folder));
    const QString fileName = QFile::decodeName(name);
    const QByteArray content = patternBytes(17);
    f.writeFile(QDir(f.home().path()).relativeFilePath(QDir(dir).filePath(fileName)), content);
    f.writeFile(QStringLiteral("plain.hex"), "x");
    MainWindow &window = f.start();
    auto *dirs = child<DirList>(window, "dirList");
    auto *files = child<FileList>(window, "filList");

    // The lists show the names as they are.
    if (!folder.isEmpty()) {
        const int index = [&] {
            for (int i = 0; i < dirs->subdirCount(); ++i)
                if (dirs->entryPath(i) == dir)
                    return i;
            return -1;
        }();
        QVERIFY2(index >= 0, "the folder is not listed");
        dirs->setHighlightedIndex(index);
        QVERIFY(dirs->setPath(dirs->entryPath(dirs->highlightedIndex())));
        QCOMPARE(dirs->path(), dir);
    }
    QCOMPARE(files->Path(), dir);
    QVERIFY2(!files->findItems(fileName, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty(),
             "the file is not listed");

    // The search finds it under its full path.
    const QStringList found = search(window, f.home().path(), QStringLiteral("*.hex"));
    QVERIFY2(found.contains(TreeWalk::fullPath(dir, fileName)), qPrintable(found.join(QStringLiteral(" | "))));
    QVERIFY(found.contains(TreeWalk::fullPath(f.home().path(), QStringLiteral("plain.hex"))));
    expectSearchEnded(window);
    QVERIFY(f.boxes().plains.isEmpty());

    // And it is sent whole.
    QTest::mouseClick(child<QPushButton>(window, "cmdSearch"), Qt::LeftButton); // Reset
    QVERIFY(dirs->setPath(dir));
    f.select(fileName);
    f.click("Send2hc11");
    QCOMPARE(f.message(), QStringLiteral("Send Complete"));
    QVERIFY2(f.boxes().warnings.isEmpty(), qPrintable(f.boxes().warnings.join('\n')));
    QVERIFY(f.target().waitFor([&] { return f.memory() == content; }, 5000));
}

void FaultsTreeTest::unreadableFoldersAreSkipped()
{
    LoaderFixture f(answeringLoader());
    const QDir home(f.home().path());
    for (const char *file : {"top.hex", "a/a1.hex", "locked/secret.hex", "locked/deeper/d.hex", "z/z1.hex"})
        f.writeFile(QLatin1String(file), "x");
    const QString locked = home.filePath(QStringLiteral("locked"));
    QVERIFY(QFile::setPermissions(locked, {}));
    auto restore = qScopeGuard([&] {
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    MainWindow &window = f.start();
    auto *dirs = child<DirList>(window, "dirList");
    auto *files = child<FileList>(window, "filList");

    // As an ordinary user: the folder is listed, cannot be opened, and the
    // lists stay where they were.
    OrdinaryRights ordinary;
    QVERIFY(ordinary.inForce());
    QVERIFY(dirs->setPath(home.path()));
    int index = 0;
    while (index < dirs->subdirCount() && dirs->entryPath(index) != locked)
        ++index;
    QVERIFY2(index < dirs->subdirCount(), "the folder is not listed");
    QString why;
    QVERIFY(!dirs->setPath(locked, &why));
    QVERIFY2(why.contains(QStringLiteral("Permission denied")), qPrintable(why));
    QCOMPARE(dirs->path(), home.path());
    QCOMPARE(files->Path(), home.path());
    dirs->setHighlightedIndex(index);
    const QPoint entry = dirs->visualRect(dirs->currentIndex()).center();
    // A double-click opens a folder (Enter presses "Initalise HC11"); on
    // this one it only beeps.
    QTest::mouseDClick(dirs->viewport(), Qt::LeftButton, {}, entry);
    QCOMPARE(dirs->path(), home.path());

    const QStringList found = search(window, home.path(), QStringLiteral("*.hex"));
    QCOMPARE(found, (QStringList{TreeWalk::fullPath(home.filePath(QStringLiteral("z")), QStringLiteral("z1.hex")),
                                 TreeWalk::fullPath(home.filePath(QStringLiteral("a")), QStringLiteral("a1.hex")),
                                 TreeWalk::fullPath(home.path(), QStringLiteral("top.hex"))}));
    expectSearchEnded(window);
    QVERIFY(f.boxes().plains.isEmpty());
    QVERIFY(f.boxes().warnings.isEmpty());
}

void FaultsTreeTest::nameThatIsNotUtf8FailsClearly()
{
    // A name written by some other system in another encoding: its bytes are
    // not UTF-8, so the program can show it only with replacement characters
    // and cannot name it to the system again. It is listed and found, and
    // sending it says why it cannot be read.
    LoaderFixture f(answeringLoader());
    const QByteArray raw = QFile::encodeName(f.home().path()) + "/caf\xe9-latin1.hex";
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "abc", 3), ssize_t(3));
    ::close(fd);
    MainWindow &window = f.start();
    const QString shown = QStringLiteral("caf\uFFFD-latin1.hex");
    QVERIFY(!child<FileList>(window, "filList")->findItems(shown, Qt::MatchExactly).isEmpty());
    QVERIFY(search(window, f.home().path(), QStringLiteral("*.hex")).contains(TreeWalk::fullPath(f.home().path(), shown)));
    expectSearchEnded(window);

    QTest::mouseClick(child<QPushButton>(window, "cmdSearch"), Qt::LeftButton); // Reset
    f.select(shown);
    f.click("Send2hc11");
    QCOMPARE(f.message(), QStringLiteral("Send Failed"));
    QCOMPARE(f.boxes().warnings.size(), 1);
    QVERIFY2(f.boxes().warnings.first().contains(shown), qPrintable(f.boxes().warnings.first()));
    QVERIFY(f.target().received().empty());
    QVERIFY(window.isVisible());
}

QTEST_MAIN(FaultsTreeTest)
#include "tst_faults_tree.moc"
