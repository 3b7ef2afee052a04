// Start-up and memory benchmark: the program against the smallest Qt Widgets
// program that shows one window, both started as processes in the same way
// on the offscreen platform, alternately, in the same run.
//
//   startupbench [rounds]
//
// Start-up: wall time from starting the process to its window's first paint.
// Memory: peak resident set of the program after a 100 KB echo-paced send to
// a simulated target, against the minimal program's.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <vector>

namespace {

QTextStream out(stdout);

struct Run
{
    double seconds = -1; // to the first paint
    long peakKiB = -1;
};

Run runProbe(const QString &program, const QStringList &args)
{
    // A fresh home and working directory each time: no settings, no files.
    QTemporaryDir home;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(home.path());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);

    Run run;
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    QByteArray output;
    while (process.waitForReadyRead(60000)) {
        output += process.readAllStandardOutput();
        if (run.seconds < 0 && output.contains("painted\n"))
            run.seconds = timer.nsecsElapsed() / 1e9;
        if (output.contains("peak-kb"))
            break;
    }
    process.waitForFinished(120000);
    output += process.readAllStandardOutput();
    const qsizetype at = output.indexOf("peak-kb ");
    if (at >= 0)
        run.peakKiB = output.mid(at + 8).split('\n').value(0).toLong();
    if (run.seconds < 0 || run.peakKiB < 0 || process.exitCode() != 0)
        qFatal("%s did not report: %s", qPrintable(program), output.constData());
    return run;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = qMax(1, app.arguments().value(1, QStringLiteral("11")).toInt());
    const QString dir = QCoreApplication::applicationDirPath();
    const QString minimal = QDir(dir).filePath(QStringLiteral("minimalprobe"));
    const QString varnel = QDir(dir).filePath(QStringLiteral("varnelprobe"));

    // Once each to bring the libraries into the page cache.
    runProbe(minimal, {});
    runProbe(varnel, {});

    std::vector<double> base, ours;
    std::vector<double> basePeak;
    for (int i = 0; i < rounds; ++i) {
        const Run b = runProbe(minimal, {});
        const Run o = runProbe(varnel, {});
        base.push_back(b.seconds);
        ours.push_back(o.seconds);
        basePeak.push_back(double(b.peakKiB));
    }
    const double b = median(base), o = median(ours);
    out << QStringLiteral("start-up to first paint (median of %1)   minimal Qt window %2 ms   program %3 ms   ratio %4\n")
               .arg(rounds)
               .arg(b * 1000, 0, 'f', 1)
               .arg(o * 1000, 0, 'f', 1)
               .arg(o / b, 0, 'f', 2);
    out.flush();

    const Run send = runProbe(varnel, {QStringLiteral("--send"), QString::number(100 * 1024)});
    const double peakBase = median(basePeak);
    out << QStringLiteral("peak memory, 100 KB send   minimal Qt window %1 MiB   program %2 MiB   ratio %3\n")
               .arg(peakBase / 1024, 0, 'f', 1)
               .arg(send.peakKiB / 1024.0, 0, 'f', 1)
               .arg(send.peakKiB / peakBase, 0, 'f', 2);
    return 0;
}
