// Transfer benchmarks: the program's echo-paced send against a minimal raw
// loop on the same kind of line, the send against the wire's own time, the
// processor time of a wait for a silent board, and RAM-only streaming.
// Every figure is a ratio against a baseline measured in the same run.
#include "mainwin/messageboxes.h"
#include "mainwin/filelist.h"
#include "mainwin/varnel.h"
#include "rawloop.h"
#include "tools/hc11sim/target.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>
#include <ctime>
#include <memory>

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

QByteArray fileBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + 7) & 0xFF);
    return bytes;
}

std::unique_ptr<hc11sim::Target> startTarget(hc11sim::Options options)
{
    options.startInLoader = true;
    auto target = std::make_unique<hc11sim::Target>(options);
    std::string error;
    if (!target->start(&error))
        qFatal("hc11sim: %s", error.c_str());
    return target;
}

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// The program's main window in a scratch home whose Com1 is the target.
class Bench
{
public:
    explicit Bench(const QString &device)
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_home.path());
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Varnel"))
            .setValue(QStringLiteral("Ports/Com1"), device);
        QDir::setCurrent(m_home.path());
    }

    Varnel &open(const QByteArray &file, bool ramOnly = false)
    {
        QFile f(QDir(m_home.path()).filePath(QStringLiteral("prog.hex")));
        f.open(QIODevice::WriteOnly);
        f.write(file);
        f.close();
        m_window = std::make_unique<Varnel>();
        m_window->show();
        auto *files = m_window->findChild<FileList *>(QStringLiteral("filList"));
        files->setPath(m_home.path());
        files->findItems(QStringLiteral("prog.hex"), Qt::MatchExactly).first()->setSelected(true);
        m_window->findChild<QCheckBox *>(QStringLiteral("RamOnly"))->setChecked(ramOnly);
        return *m_window;
    }

    // Seconds the send took; the message line must say it completed.
    double send()
    {
        QElapsedTimer timer;
        timer.start();
        m_window->findChild<QPushButton *>(QStringLiteral("Send2hc11"))->click();
        const double seconds = timer.nsecsElapsed() / 1e9;
        const QString message = m_window->findChild<QLabel *>(QStringLiteral("Label1"))->text();
        if (message != QLatin1String("Send Complete"))
            qFatal("send ended with \"%s\"", qPrintable(message));
        return seconds;
    }

private:
    QTemporaryDir m_home;
    std::unique_ptr<Varnel> m_window;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void echoRoundTrip()
{
    const QByteArray file = fileBytes(32 * 1024);
    std::vector<double> raw, ours;
    for (int run = 0; run < 5; ++run) {
        {
            auto target = startTarget({});
            raw.push_back(rawEchoLoop(QString::fromStdString(target->devicePath()), file));
        }
        auto target = startTarget({});
        Bench bench(QString::fromStdString(target->devicePath()));
        bench.open(file);
        ours.push_back(bench.send());
    }
    const double r = median(raw), o = median(ours);
    out << QStringLiteral("echo round trip, 32 KB   raw loop %1 us/byte   program %2 us/byte   ratio %3\n")
               .arg(r / file.size() * 1e6, 0, 'f', 1)
               .arg(o / file.size() * 1e6, 0, 'f', 1)
               .arg(o / r, 0, 'f', 2);
    out.flush();
}

void wirePaced()
{
    const int baud = 9600;
    const QByteArray file = fileBytes(2048);
    hc11sim::Options options;
    options.paceBaud = baud;
    double raw = 0;
    {
        auto target = startTarget(options);
        raw = rawEchoLoop(QString::fromStdString(target->devicePath()), file);
    }
    auto target = startTarget(options);
    Bench bench(QString::fromStdString(target->devicePath()));
    bench.open(file);
    const double seconds = bench.send();
    // Each byte travels out and its echo back: two characters of 10 bits.
    const double wire = file.size() * 2 * 10.0 / baud;
    out << QStringLiteral("wire-paced send, 2 KB at %1 baud   ideal wire %2 s   raw loop %3 s   program %4 s   "
                          "ratio to the wire %5, to the raw loop %6\n")
               .arg(baud)
               .arg(wire, 0, 'f', 3)
               .arg(raw, 0, 'f', 3)
               .arg(seconds, 0, 'f', 3)
               .arg(seconds / wire, 0, 'f', 3)
               .arg(seconds / raw, 0, 'f', 3);
    out.flush();
}

void idleCost()
{
    hc11sim::Options options;
    options.silentAfter = 0;
    auto target = startTarget(options);
    Bench bench(QString::fromStdString(target->devicePath()));
    Varnel &window = bench.open(fileBytes(16));
    // Let the window finish its first paint and settle: that is start-up, not
    // waiting.
    {
        QEventLoop settle;
        QTimer::singleShot(1000, &settle, &QEventLoop::quit);
        settle.exec();
    }
    const int waitMs = 10000;
    double cpuAtStart = 0;
    QTimer::singleShot(0, [&] { cpuAtStart = threadCpuSeconds(); });
    double cpuUsed = 0;
    QTimer::singleShot(waitMs, [&] {
        cpuUsed = threadCpuSeconds() - cpuAtStart;
        window.findChild<QPushButton *>(QStringLiteral("cmdExit"))->click();
    });
    window.findChild<QPushButton *>(QStringLiteral("Send2hc11"))->click();
    out << QStringLiteral("idle wait for a silent board, %1 s   processor time %2 ms   %3 % of one core\n")
               .arg(waitMs / 1000)
               .arg(cpuUsed * 1000, 0, 'f', 1)
               .arg(cpuUsed / (waitMs / 1000.0) * 100, 0, 'f', 3);
    out.flush();
}

// Seconds from start until the target read the last byte, once the line
// has been quiet for a while: what the target saw, not when the sender
// finished closing its port.
double deliveredAfter(const hc11sim::Target &target, std::chrono::steady_clock::time_point start)
{
    using namespace std::chrono_literals;
    while (std::chrono::steady_clock::now() - target.lastArrival() < 200ms)
        std::this_thread::sleep_for(20ms);
    return std::chrono::duration<double>(target.lastArrival() - start).count();
}

void ramOnlyStreaming()
{
    const QByteArray file = fileBytes(256 * 1024);
    const QByteArray image = QByteArray("\rL") + file;
    const auto rawRate = [&](qsizetype chunk) {
        auto target = startTarget({});
        const auto start = std::chrono::steady_clock::now();
        if (rawWriteLoop(QString::fromStdString(target->devicePath()), image, chunk) < 0)
            qFatal("raw write loop failed");
        return image.size() / deliveredAfter(*target, start) / 1e6;
    };
    const double bulk = rawRate(image.size());
    const double perByte = rawRate(1);

    auto target = startTarget({});
    Bench bench(QString::fromStdString(target->devicePath()));
    bench.open(file, true);
    const auto start = std::chrono::steady_clock::now();
    const double clicked = bench.send();
    const double delivered = deliveredAfter(*target, start);
    const double ours = image.size() / delivered / 1e6;
    out << QStringLiteral("RAM-only streaming, 256 KB, as the target receives it   raw write, one call %1 MB/s, "
                          "a byte per call %2 MB/s   program %3 MB/s   ratio to a byte per call %4   "
                          "(the send ends %5 s after the last byte arrived: the port's drain at closing)\n")
               .arg(bulk, 0, 'f', 2)
               .arg(perByte, 0, 'f', 2)
               .arg(ours, 0, 'f', 2)
               .arg(perByte / ours, 0, 'f', 2)
               .arg(clicked - delivered, 0, 'f', 2);
    out.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FailingSink sink;
    MessageBoxes::install(&sink);
    const QStringList args = app.arguments().mid(1);
    const auto wanted = [&](const char *name) { return args.isEmpty() || args.contains(QLatin1String(name)); };
    if (wanted("echo"))
        echoRoundTrip();
    if (wanted("wire"))
        wirePaced();
    if (wanted("ramonly"))
        ramOnlyStreaming();
    if (wanted("idle"))
        idleCost();
    return 0;
}
