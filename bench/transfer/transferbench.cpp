// Transfer benchmarks, each a ratio against a baseline measured in the same
// run, every figure the median of several runs with its spread:
//   echo    echo-paced send (engine, and the window) against a blocking
//           one-byte write + read loop, both on echopeer
//   wire    the same on hc11sim pacing a 9600-baud line, and against the
//           ideal wire time
//   idle    processor time of the program while a send waits on a silent
//           board, against the same window with nothing to do
//   stalls  the longest time the window's thread goes without serving
//           events during Initialise and during a RAM-only send, against
//           the same window idle for as long
//   linestalls  the same during a RAM-only send to a line that takes the
//           bytes at 9600 baud
// The system calls per echoed byte are counted by syscalls.sh (strace).
//
// usage: transferbench [--a11y] [--runs=N] [echo] [wire] [idle] [stalls] [linestalls]   (all when none named)
//
// It runs on Qt's offscreen platform unless QT_QPA_PLATFORM names another.
// --a11y runs the window as on a desktop where an assistive tool runs:
// accessibility on, and a stand-in screen reader hearing every event. It
// needs X and the desktop's accessibility bus: bench/transfer/run.sh --a11y
// starts both.
#include "jobrun.h"
#include "loading/transferengine.h"
#include "mainwin/messageboxes.h"
#include "mainwin/mainwindow.h"
#include "peerprocess.h"
#include "rawloop.h"
#include "standinreader.h"
#include "stallprobe.h"
#include "tools/hc11sim/target.h"
#include "windowbench.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <array>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace {

QTextStream out(stdout);

// A benchmark that meets a message box has failed: say why and stop, rather
// than wait for a click.
class FailingSink final : public MessageSink
{
public:
    void warning(const QString &text) override { qFatal("warning box: %s", qPrintable(text)); }
    void plain(const QString &text) override { qFatal("message box: %s", qPrintable(text)); }
};

QByteArray patternBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + 7) & 0xFF);
    return bytes;
}

// Median and spread of a series of runs.
struct Series
{
    std::vector<double> values;

    void add(double v) { values.push_back(v); }
    double median() const
    {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    double min() const { return *std::min_element(values.begin(), values.end()); }
    double max() const { return *std::max_element(values.begin(), values.end()); }
    // "median (min–max)" with `precision` decimals, each value times `scale`.
    QString text(int precision, double scale = 1) const
    {
        return QStringLiteral("%1 (%2-%3)")
            .arg(median() * scale, 0, 'f', precision)
            .arg(min() * scale, 0, 'f', precision)
            .arg(max() * scale, 0, 'f', precision);
    }
};

void print(const QString &line)
{
    out << line << '\n';
    out.flush();
}

std::unique_ptr<hc11sim::Target> startTarget(const hc11sim::Options &options)
{
    auto target = std::make_unique<hc11sim::Target>(options);
    std::string error;
    if (!target->start(&error))
        qFatal("hc11sim: %s", error.c_str());
    return target;
}

double processCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

QString programFile()
{
    return QDir::current().filePath(QStringLiteral("prog.hex"));
}

// Runs of the echo round trip (--runs=N).
int echoRuns = 7;

// One measurement: seconds from the open to the close, and the steady pace
// in seconds per byte (without the open and the close).
struct Timing
{
    double whole = 0;
    double perByte = 0;
    double cpu = 0; // processor seconds of the whole benchmark process

};

// The raw loop, the engine and the window, each measured once, in an order
// that turns with each run: whatever the machine does to the first (or the
// last) of a run falls on each of them alike.
struct Trio
{
    Timing raw, engine, window;
};

Trio measureInTurn(int run, const std::function<Timing()> &raw, const std::function<Timing()> &engine,
                   const std::function<Timing()> &window)
{
    Trio t;
    // Each one's processor time too: what it costs the machine beside what
    // it waits for.
    const auto timed = [](const std::function<Timing()> &measure) {
        const double cpu = processCpuSeconds();
        Timing t = measure();
        t.cpu = processCpuSeconds() - cpu;
        return t;
    };
    const std::array<std::function<void()>, 3> steps {[&] { t.raw = timed(raw); }, [&] { t.engine = timed(engine); },
                                                      [&] { t.window = timed(window); }};
    for (int i = 0; i < 3; ++i)
        steps[size_t((run + i) % 3)]();
    return t;
}

// The figures of a series of trios: each one's times, and each one's
// ratio to the raw loop of the same run.
struct TrioSeries
{
    Series raw, engine, window, engineRatio, windowRatio;
    Series rawPace, enginePace, windowPace, enginePaceRatio, windowPaceRatio;
    Series rawCpu, engineCpu, windowCpu;

    void add(const Trio &t)
    {
        raw.add(t.raw.whole);
        engine.add(t.engine.whole);
        window.add(t.window.whole);
        engineRatio.add(t.engine.whole / t.raw.whole);
        windowRatio.add(t.window.whole / t.raw.whole);
        rawPace.add(t.raw.perByte);
        enginePace.add(t.engine.perByte);
        windowPace.add(t.window.perByte);
        enginePaceRatio.add(t.engine.perByte / t.raw.perByte);
        windowPaceRatio.add(t.window.perByte / t.raw.perByte);
        rawCpu.add(t.raw.cpu);
        engineCpu.add(t.engine.cpu);
        windowCpu.add(t.window.cpu);
    }
};

Timing rawTiming(const QString &device, const QByteArray &file)
{
    Timing t;
    t.whole = rawEchoLoop(device, file, &t.perByte);
    if (t.whole < 0)
        qFatal("the raw loop failed on %s", qPrintable(device));
    return t;
}

Timing engineTiming(TransferEngine &engine, const Job &job)
{
    const JobRun e = runJob(engine, job);
    expectMessage(e, QStringLiteral("Send Complete"), "the engine's send");
    return {e.seconds, e.steadyPerByte};
}

Timing windowTiming(WindowBench &bench)
{
    const WindowBench::Run w = bench.run("Send2hc11", QStringLiteral("Send Complete"));
    return {w.seconds, w.steadyPerByte};
}

// Echo round trip on the fastest peer: raw loop, engine, window, one after
// the other in each run so that the machine's load falls on all three.
void echoRoundTrip()
{
    const int size = 32 * 1024;
    const QByteArray file = patternBytes(size);
    PeerProcess peer(QStringLiteral(ECHOPEER_PATH), {});
    WindowBench bench(peer.device());
    bench.writeFile(QStringLiteral("prog.hex"), file);
    bench.open();
    bench.select(QStringLiteral("prog.hex"));
    TransferEngine engine;
    const Job job = sendJob(peer.device(), programFile());

    TrioSeries runs;
    for (int run = -1; run < echoRuns; ++run) { // run -1 warms up
        const Trio t = measureInTurn(
            run + 3, [&] { return rawTiming(peer.device(), file); }, [&] { return engineTiming(engine, job); },
            [&] { return windowTiming(bench); });
        if (run >= 0)
            runs.add(t);
    }
    print(QStringLiteral("echo round trip, 32 KB to echopeer, %1 runs, median (min-max):").arg(echoRuns));
    print(QStringLiteral("  us/byte from open to close: raw loop %1   engine %2   window %3")
              .arg(runs.raw.text(2, 1e6 / size), runs.engine.text(2, 1e6 / size), runs.window.text(2, 1e6 / size)));
    print(QStringLiteral("    ratio to the raw loop of the same run: engine %1   window %2   (goal <= 1.2)")
              .arg(runs.engineRatio.text(2), runs.windowRatio.text(2)));
    print(QStringLiteral("  us/byte in the steady state: raw loop %1   engine %2   window %3")
              .arg(runs.rawPace.text(2, 1e6), runs.enginePace.text(2, 1e6), runs.windowPace.text(2, 1e6)));
    print(QStringLiteral("    ratio to the raw loop of the same run: engine %1   window %2")
              .arg(runs.enginePaceRatio.text(2), runs.windowPaceRatio.text(2)));
    print(QStringLiteral("  processor time of the benchmark process, us/byte: raw loop %1   engine %2   window %3")
              .arg(runs.rawCpu.text(2, 1e6 / size), runs.engineCpu.text(2, 1e6 / size), runs.windowCpu.text(2, 1e6 / size)));
    print(QStringLiteral("  platform %1, accessibility %2, accessibility events heard %3")
              .arg(QGuiApplication::platformName(), QAccessible::isActive() ? QStringLiteral("on") : QStringLiteral("off"))
              .arg(standInReaderEvents()));
}

// Echo-paced send on hc11sim pacing a 9600-baud line: the program against
// the raw loop on the same paced peer, and against the wire's own time.
void wirePaced()
{
    const int baud = 9600;
    const int size = 1024;
    const int runs = 9;
    const QByteArray file = patternBytes(size);
    QTemporaryDir links;
    hc11sim::Options options;
    options.startInLoader = true;
    options.paceBaud = baud;
    // The file is no S-record file, so nothing but silence ends the command:
    // a stall of the busy machine must not.
    options.commandIdleGapMs = 600'000;
    options.linkPath = links.filePath(QStringLiteral("hc11")).toStdString();
    const QString device = QString::fromStdString(options.linkPath);
    WindowBench bench(device);
    bench.writeFile(QStringLiteral("prog.hex"), file);
    bench.open();
    bench.select(QStringLiteral("prog.hex"));
    TransferEngine engine;
    const Job job = sendJob(device, programFile());

    // Each byte goes out and its echo comes back: two characters of 10
    // bits; the carriage return and the command letter too.
    const double wire = (size + 2) * 2 * 10.0 / baud;
    TrioSeries series;
    for (int run = 0; run < runs; ++run) {
        const Trio t = measureInTurn(
            run,
            [&] {
                const auto target = startTarget(options);
                return rawTiming(device, file);
            },
            [&] {
                const auto target = startTarget(options);
                return engineTiming(engine, job);
            },
            [&] {
                const auto target = startTarget(options);
                return windowTiming(bench);
            });
        series.add(t);
    }
    // A byte's round trip on the wire: it goes out and its echo comes back,
    // two characters of 10 bits.
    const double wirePerByte = 2 * 10.0 / baud;
    print(QStringLiteral("wire-paced send, %1 bytes, hc11sim pacing %2 baud, %3 runs, median (min-max):")
              .arg(size)
              .arg(baud)
              .arg(runs));
    print(QStringLiteral("  seconds from open to close: ideal wire time %1   raw loop %2   engine %3   window %4")
              .arg(wire, 0, 'f', 3)
              .arg(series.raw.text(3), series.engine.text(3), series.window.text(3)));
    print(QStringLiteral("    ratio to the raw loop of the same run: engine %1   window %2   (goal <= 1.02)")
              .arg(series.engineRatio.text(3), series.windowRatio.text(3)));
    print(QStringLiteral("    ratio to the wire: raw loop %1   engine %2   window %3")
              .arg(series.raw.median() / wire, 0, 'f', 3)
              .arg(series.engine.median() / wire, 0, 'f', 3)
              .arg(series.window.median() / wire, 0, 'f', 3));
    print(QStringLiteral("  ms/byte in the steady state: wire %1   raw loop %2   engine %3   window %4")
              .arg(wirePerByte * 1e3, 0, 'f', 3)
              .arg(series.rawPace.text(3, 1e3), series.enginePace.text(3, 1e3), series.windowPace.text(3, 1e3)));
    print(QStringLiteral("    ratio to the raw loop of the same run: engine %1   window %2")
              .arg(series.enginePaceRatio.text(3), series.windowPaceRatio.text(3)));
}

// Processor time of the whole program while a send waits on a board that
// never answers (hc11sim in a process of its own), against the same window
// with no job at all.
void idleCost()
{
    const int waitMs = 5000;
    const int runs = 3;
    PeerProcess peer(QStringLiteral(HC11SIM_PATH), {QStringLiteral("--loader"), QStringLiteral("--silent-after=0")});
    WindowBench bench(peer.device());
    bench.writeFile(QStringLiteral("prog.hex"), patternBytes(16));
    MainWindow &window = bench.open();
    bench.select(QStringLiteral("prog.hex"));
    WindowBench::idle(1000);

    Series idle, waiting;
    for (int run = 0; run < runs; ++run) {
        double start = processCpuSeconds();
        WindowBench::idle(waitMs);
        idle.add((processCpuSeconds() - start) / (waitMs / 1000.0));

        QEventLoop ended;
        const QMetaObject::Connection finished =
            QObject::connect(&window.engine(), &TransferEngine::jobFinished, &ended, &QEventLoop::quit);
        window.findChild<QPushButton *>(QStringLiteral("Send2hc11"))->click();
        // The open and the command's first bytes are not waiting.
        WindowBench::idle(300);
        start = processCpuSeconds();
        WindowBench::idle(waitMs);
        waiting.add((processCpuSeconds() - start) / (waitMs / 1000.0));
        window.findChild<QPushButton *>(QStringLiteral("cmdExit"))->click();
        if (window.engine().isBusy())
            ended.exec();
        QObject::disconnect(finished);
    }
    print(QStringLiteral("idle: processor time of the program, %1 runs of %2 s, % of one core:").arg(runs).arg(waitMs / 1000));
    print(QStringLiteral("  window with nothing to do %1   a send waiting on a silent board %2   (goal < 1 %)")
              .arg(idle.text(3, 100), waiting.text(3, 100)));
}

// The longest stall of the window's thread while the job runs, and the same
// window's idle stall over as long, right after.
struct Stalls
{
    Series jobGap, idleGap, seconds;
};

void measureStalls(WindowBench &bench, const char *button, const QString &expected, Stalls &stalls)
{
    StallProbe probe;
    probe.start();
    const double seconds = bench.run(button, expected).seconds;
    probe.stop();
    stalls.jobGap.add(probe.longestTickGapMs());
    stalls.seconds.add(seconds);
    const QString job = QStringLiteral("%1 ms at %2 s").arg(probe.longestTickGapMs(), 0, 'f', 1).arg(probe.longestGapEndS(), 0, 'f', 2);

    probe.start();
    WindowBench::idle(int(seconds * 1000));
    probe.stop();
    stalls.idleGap.add(probe.longestTickGapMs());
    // Each run's longest gap and when it ended, to tell the job's own moments
    // (its start and end) from the machine's.
    print(QStringLiteral("    %1, %2 s: longest gap %3; idle %4 ms at %5 s")
              .arg(QLatin1String(button))
              .arg(seconds, 0, 'f', 2)
              .arg(job)
              .arg(probe.longestTickGapMs(), 0, 'f', 1)
              .arg(probe.longestGapEndS(), 0, 'f', 2));
}

void printStalls(const QString &what, const Stalls &s)
{
    print(QStringLiteral("  %1: job %2 s; longest gap between 1 ms ticks %3 ms; idle window as long %4 ms   "
                         "(goal < 50 ms)")
              .arg(what, s.seconds.text(2), s.jobGap.text(1), s.idleGap.text(1)));
}

void windowStalls()
{
    QTemporaryDir links;
    const QString device = links.filePath(QStringLiteral("hc11"));
    WindowBench bench(device);
    const int runs = 3;

    // Initialise: a 1 KB boot image ($FF, then what the boot ROM stores and
    // echoes) at 1200 baud to a chip in bootstrap mode, echoing at that pace.
    QByteArray image = patternBytes(1024);
    image[0] = char(0xFF);
    bench.writeFile(QStringLiteral("VarnelF1.bin"), image);
    // RAM-only: 8 KB streamed to a target answering at 9600 baud.
    bench.writeFile(QStringLiteral("prog.hex"), patternBytes(8 * 1024));
    MainWindow &window = bench.open();
    bench.select(QStringLiteral("prog.hex"));
    if (window.settings().cpu != QLatin1String("HC11F1"))
        qFatal("the boot image is written for the HC11F1, not for %s", qPrintable(window.settings().cpu));

    Stalls initialise, ramOnly;
    for (int run = 0; run < runs; ++run) {
        hc11sim::Options boot;
        boot.paceBaud = 1200;
        boot.linkPath = device.toStdString();
        {
            const auto target = startTarget(boot);
            measureStalls(bench, "Inithc11", QStringLiteral("Initalisation complete"), initialise);
        }
        hc11sim::Options loader;
        loader.startInLoader = true;
        loader.paceBaud = 9600;
        loader.commandIdleGapMs = 600'000;
        loader.linkPath = device.toStdString();
        bench.setRamOnly(true);
        {
            const auto target = startTarget(loader);
            measureStalls(bench, "Send2hc11", QStringLiteral("Send Complete"), ramOnly);
        }
        bench.setRamOnly(false);
    }
    print(QStringLiteral("window thread stalls, %1 runs, median (min-max):").arg(runs));
    printStalls(QStringLiteral("Initialise, 1 KB boot image at 1200 baud"), initialise);
    printStalls(QStringLiteral("RAM-only send, 8 KB, hc11sim answering at 9600 baud"), ramOnly);
}

// hc11sim takes the host's bytes as fast as they come, so a RAM-only send to
// it is over in milliseconds. Here the peer takes them at the pace of a
// 9600-baud line: the send fills the pseudo-terminal (about 20 KB) at once,
// then streams at the line's pace for seconds, as to a real UART.
void windowStallsLinePaced()
{
    const int runs = 3;
    QTemporaryDir links;
    const QString device = links.filePath(QStringLiteral("line"));
    WindowBench bench(device);
    bench.writeFile(QStringLiteral("prog.hex"), patternBytes(24 * 1024));
    bench.open();
    bench.select(QStringLiteral("prog.hex"));
    bench.setRamOnly(true);
    Stalls ramOnly;
    for (int run = 0; run < runs; ++run) {
        // A fresh line for each run: the last one still holds what the
        // send left in it.
        PeerProcess peer(QStringLiteral(ECHOPEER_PATH), {QStringLiteral("--read-baud"), QStringLiteral("9600")});
        QFile::remove(device);
        if (!QFile::link(peer.device(), device))
            qFatal("cannot link %s", qPrintable(device));
        measureStalls(bench, "Send2hc11", QStringLiteral("Send Complete"), ramOnly);
    }
    printStalls(QStringLiteral("RAM-only send, 24 KB, a line taking 9600 baud"), ramOnly);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FailingSink sink;
    MessageBoxes::install(&sink);
    QStringList args = app.arguments().mid(1);
    if (args.removeAll(QStringLiteral("--a11y")) > 0 && !startStandInReader())
        return 1;
    for (const QString &arg : args.filter(QRegularExpression(QStringLiteral("^--runs=\\d+$")))) {
        echoRuns = std::max(1, arg.mid(7).toInt());
        args.removeAll(arg);
    }
    const auto wanted = [&](const char *name) { return args.isEmpty() || args.contains(QLatin1String(name)); };
    if (wanted("echo"))
        echoRoundTrip();
    if (wanted("wire"))
        wirePaced();
    if (wanted("idle"))
        idleCost();
    if (wanted("stalls"))
        windowStalls();
    if (wanted("linestalls"))
        windowStallsLinePaced();
    return 0;
}
