// Times the file search of the main window against find(1) on one generated
// tree, in the same run, and prints the ratio of their wall times.
//
//   bench_search [directories [files [rounds]]]
//
// The search runs through the real window on Qt's offscreen platform, as a
// click on "&Search" with the pattern "*.hex"; find runs as
// `find TREE -iname '*.hex'`. Both run once to warm the disk cache, then
// `rounds` times in turn; the medians are compared.
#include "benchtree.h"

#include "mainwin/messageboxes.h"
#include "mainwin/dirlist.h"
#include "mainwin/varnel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QString Pattern = QStringLiteral("*.hex");

// Counts the boxes instead of showing them, so nothing waits for a click.
class CountingSink final : public MessageSink
{
public:
    void warning(const QString &) override { ++boxes; }
    void plain(const QString &) override { ++boxes; }
    int boxes = 0;
};

struct Run
{
    double seconds = 0;
    int found = 0;
};

Run runFind(const QString &tree)
{
    QProcess find;
    QElapsedTimer clock;
    clock.start();
    find.start(QStringLiteral("find"), {tree, QStringLiteral("-iname"), Pattern});
    find.waitForFinished(-1);
    const QByteArray out = find.readAllStandardOutput();
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (find.exitStatus() != QProcess::NormalExit || find.exitCode() != 0) {
        std::fprintf(stderr, "find failed: %s\n", qPrintable(find.errorString()));
        return {};
    }
    return {seconds, int(out.count('\n'))};
}

// The window as a user sees it, found by its controls' names.
class SearchDriver
{
public:
    explicit SearchDriver(Varnel &window)
        : m_search(child<QPushButton>(window, "cmdSearch"))
        , m_pattern(child<QLineEdit>(window, "txtSearchSpec"))
        , m_dirs(child<DirList>(window, "dirList"))
        , m_found(child<QListWidget>(window, "lstFoundFiles"))
    {
    }

    Run run(const QString &tree)
    {
        m_pattern->setText(Pattern);
        m_dirs->setPath(tree);
        QElapsedTimer clock;
        clock.start();
        m_search->click();
        const double seconds = clock.nsecsElapsed() / 1e9;
        const int found = m_found->count();
        m_search->click(); // Reset
        return {seconds, found};
    }

private:
    template<typename T> static T *child(Varnel &window, const char *name)
    {
        T *widget = window.findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("the window has no %s", name);
        return widget;
    }

    QPushButton *m_search;
    QLineEdit *m_pattern;
    DirList *m_dirs;
    QListWidget *m_found;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

int argument(int argc, char **argv, int index, int fallback)
{
    return argc > index ? std::max(1, QByteArray(argv[index]).toInt()) : fallback;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    TreeShape shape;
    shape.directories = argument(argc, argv, 1, shape.directories);
    shape.files = argument(argc, argv, 2, shape.files);
    const int rounds = argument(argc, argv, 3, 5);
    shape.fanOut = argument(argc, argv, 4, shape.fanOut);

    QTemporaryDir work;
    if (!work.isValid()) {
        std::fprintf(stderr, "no temporary directory: %s\n", qPrintable(work.errorString()));
        return 1;
    }
    // The window reads the settings store; this run gets a store of its own.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work.filePath(QStringLiteral("config")));
    QDir::setCurrent(work.path());
    const QString tree = work.filePath(QStringLiteral("tree"));
    QDir().mkdir(tree);

    QElapsedTimer clock;
    clock.start();
    QString error;
    const TreeCounts counts = buildTree(tree, shape, &error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("tree: %d directories, %d files, %d matching %s (made in %.1f s)\n", counts.directories,
                counts.files, counts.matching, qPrintable(Pattern), clock.nsecsElapsed() / 1e9);

    // A tree nobody is writing to, as a user's is: the lists trust a listing
    // only once its directory is two seconds older than the listing.
    QThread::sleep(3);

    CountingSink boxes;
    MessageBoxes::install(&boxes);
    Varnel window;
    window.show();
    SearchDriver search(window);

    // Warm-up: the first walk reads the tree from disk for both.
    runFind(tree);
    search.run(tree);

    std::vector<double> findTimes;
    std::vector<double> searchTimes;
    bool agree = true;
    for (int round = 1; round <= rounds; ++round) {
        const Run found = runFind(tree);
        const Run searched = search.run(tree);
        findTimes.push_back(found.seconds);
        searchTimes.push_back(searched.seconds);
        agree = agree && found.found == counts.matching && searched.found == counts.matching;
        std::printf("round %d: find %.3f s (%d files), search %.3f s (%d files)\n", round, found.seconds,
                    found.found, searched.seconds, searched.found);
    }
    MessageBoxes::install(nullptr);

    const double findMedian = median(findTimes);
    const double searchMedian = median(searchTimes);
    std::printf("median of %d: find %.3f s, search %.3f s, ratio search/find %.2f\n", rounds, findMedian,
                searchMedian, searchMedian / findMedian);
    if (!agree || boxes.boxes != 0) {
        std::fprintf(stderr, "the search and find disagree, or a message box came up (%d)\n", boxes.boxes);
        return 1;
    }
    return 0;
}
