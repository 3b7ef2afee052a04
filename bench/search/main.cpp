// Times the file search of the main window against find(1) on one generated
// tree, in the same run, and prints the ratio of their wall times.
//
//   bench_search [--a11y] [--pattern=GLOB]... [directories [files [rounds [fan-out]]]]
//
// The search runs through the real window, as a click on "&Search" with the
// pattern "*.hex" (or each GLOB in turn, on the same tree); find runs as
// `find TREE -iname PATTERN`. Both run once to warm the disk cache, then
// `rounds` times in turn; the medians are compared. Each search also reports
// the longest time the window went without serving its events, and its peak
// resident memory against the resident memory before it (freed memory is
// handed back to the system first, so the growth is what the search holds).
//
// --a11y turns accessibility on and installs a stand-in for a screen reader:
// for every accessibility event the window sends it looks up the object and
// reads its name, role and state, as a bridge to a screen reader does.
// Accessibility needs a platform that offers it: run.sh runs the program on
// X (Xvfb) for this.
#include "benchtree.h"
#include "standinreader.h"

#include "mainwin/messageboxes.h"
#include "browser/dirlist.h"
#include "mainwin/designfont.h"
#include "browser/filesearch.h"
#include "browser/foundfileslist.h"
#include "mainwin/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <malloc.h>

namespace {

QString pattern = QStringLiteral("*.hex");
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
    double longestGapMs = 0; // without serving window events
    double peakMiB = 0;      // resident memory, highest during the search
    double startMiB = 0;     // resident memory before it
};

Run runFind(const QString &tree)
{
    QProcess find;
    QElapsedTimer clock;
    clock.start();
    find.start(QStringLiteral("find"), {tree, QStringLiteral("-iname"), pattern});
    find.waitForFinished(-1);
    const QByteArray out = find.readAllStandardOutput();
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (find.exitStatus() != QProcess::NormalExit || find.exitCode() != 0) {
        std::fprintf(stderr, "find failed: %s\n", qPrintable(find.errorString()));
        return {};
    }
    return {seconds, int(out.count('\n'))};
}

// A value in kB from /proc/self/status, in MiB.
double statusMiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

// Starts a new peak of resident memory from the present size.
void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The window as a user sees it, found by its controls' names.
class SearchDriver
{
public:
    explicit SearchDriver(MainWindow &window)
        : m_window(window)
        , m_search(child<QPushButton>(window, "cmdSearch"))
        , m_pattern(child<QLineEdit>(window, "txtSearchSpec"))
        , m_dirs(child<DirList>(window, "dirList"))
        , m_found(child<FoundFilesList>(window, "lstFoundFiles"))
    {
    }

    Run run(const QString &tree)
    {
        m_pattern->setText(pattern);
        m_dirs->setPath(tree);

        // A timer due every millisecond: the gaps between its ticks are the
        // times the window served no events.
        QTimer ticks;
        ticks.setTimerType(Qt::PreciseTimer);
        ticks.setInterval(1);
        QElapsedTimer sinceTick;
        qint64 longestGapNs = 0;
        QObject::connect(&ticks, &QTimer::timeout, &ticks, [&] {
            longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
            sinceTick.restart();
        });

        Run result;
        ::malloc_trim(0);
        result.startMiB = statusMiB("VmRSS:");
        resetPeakMemory();
        QElapsedTimer clock;
        ticks.start();
        sinceTick.start();
        clock.start();
        // The click starts the walk; its end comes as a signal.
        QEventLoop walking;
        QObject::connect(&m_window.search(), &FileSearch::finished, &walking, &QEventLoop::quit);
        m_search->click();
        walking.exec();
        result.seconds = clock.nsecsElapsed() / 1e9;
        longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
        ticks.stop();
        result.peakMiB = statusMiB("VmHWM:");
        result.longestGapMs = longestGapNs / 1e6;
        result.found = m_found->ListCount();
        m_search->click(); // Reset
        return result;
    }

private:
    template<typename T> static T *child(MainWindow &window, const char *name)
    {
        T *widget = window.findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("the window has no %s", name);
        return widget;
    }

    MainWindow &m_window;
    QPushButton *m_search;
    QLineEdit *m_pattern;
    DirList *m_dirs;
    FoundFilesList *m_found;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    DesignFont::install();

    bool accessible = false;
    QStringList patterns;
    std::vector<int> numbers;
    for (const QString &argument : app.arguments().mid(1)) {
        if (argument == QLatin1String("--a11y"))
            accessible = true;
        else if (argument.startsWith(QLatin1String("--pattern=")))
            patterns << argument.mid(10);
        else
            numbers.push_back(std::max(1, argument.toInt()));
    }
    const auto number = [&](size_t index, int fallback) { return index < numbers.size() ? numbers[index] : fallback; };
    TreeShape shape;
    shape.directories = number(0, shape.directories);
    shape.files = number(1, shape.files);
    const int rounds = number(2, 5);
    shape.fanOut = number(3, shape.fanOut);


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
    std::printf("tree: %d directories, %d files, %d of them *.hex (made in %.1f s)%s\n", counts.directories,
                counts.files, counts.matching, clock.nsecsElapsed() / 1e9, accessible ? ", accessibility on" : "");
    std::fflush(stdout);

    CountingSink boxes;
    MessageBoxes::install(&boxes);
    MainWindow window;
    window.show();
    if (accessible && !startStandInReader())
        return 1;
    SearchDriver search(window);

    if (patterns.isEmpty())
        patterns << pattern;
    bool agree = true;
    for (const QString &each : std::as_const(patterns)) {
        pattern = each;
        // Warm-up: the first walk reads the tree from disk for both.
        runFind(tree);
        const Run first = search.run(tree);
        std::printf("pattern %s, first search: %.3f s, memory %.1f -> peak %.1f MiB\n", qPrintable(pattern),
                    first.seconds, first.startMiB, first.peakMiB);

        std::vector<double> findTimes;
        std::vector<double> searchTimes;
        std::vector<double> gaps;
        std::vector<double> growths;
        for (int round = 1; round <= rounds; ++round) {
            const Run found = runFind(tree);
            const long eventsBefore = standInReaderEvents();
            const Run searched = search.run(tree);
            findTimes.push_back(found.seconds);
            searchTimes.push_back(searched.seconds);
            gaps.push_back(searched.longestGapMs);
            growths.push_back(searched.peakMiB - searched.startMiB);
            agree = agree && found.found == searched.found;
            std::printf("round %d: find %.3f s (%d files), search %.3f s (%d files), longest gap %.1f ms, "
                        "memory %.1f -> peak %.1f MiB",
                        round, found.seconds, found.found, searched.seconds, searched.found, searched.longestGapMs,
                        searched.startMiB, searched.peakMiB);
            if (accessible)
                std::printf(", %ld accessibility events", standInReaderEvents() - eventsBefore);
            std::printf("\n");
            std::fflush(stdout);
        }
        const double findMedian = median(findTimes);
        const double searchMedian = median(searchTimes);
        std::printf("median of %d: find %.3f s, search %.3f s, ratio search/find %.2f, longest gap %.1f ms "
                    "(worst %.1f), memory growth %.1f MiB\n",
                    rounds, findMedian, searchMedian, searchMedian / findMedian, median(gaps),
                    *std::max_element(gaps.begin(), gaps.end()), median(growths));
    }
    MessageBoxes::install(nullptr);

    if (!agree || boxes.boxes != 0) {
        std::fprintf(stderr, "the search and find disagree, or a message box came up (%d)\n", boxes.boxes);
        return 1;
    }
    return 0;
}
