// How long varnel-load takes to Send and Verify one file on four ports at
// once, against one port, every port a simulated 68HC11 answering at the
// pace of a real 9600-baud line. On a bench with four adapters, four boards
// should load in the time of one: the goal is a ratio of at most 1.1.
//
// usage: multiportbench [ROUNDS] [DATA_BYTES]   (default 3 rounds, 400 bytes)
// Prints the median wall time of each, and their ratio; both are measured
// in the same run, alternating, so a busy machine weighs on both alike.
#include "tools/hc11sim/target.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int Ports = 4;
constexpr int PaceBaud = 9600;

// A Motorola S-record file (S1 records of 16 bytes, then S9): the simulated
// loader ends each command at its end record.
QByteArray sRecordFile(int dataBytes)
{
    QByteArray file;
    const auto record = [&](char type, int address, const QByteArray &data) {
        QByteArray body;
        body.append(char(data.size() + 3)).append(char(address >> 8)).append(char(address & 0xFF)).append(data);
        int sum = 0;
        for (const char c : std::as_const(body))
            sum += quint8(c);
        body.append(char(~sum & 0xFF));
        file += QByteArray("S") + type + body.toHex().toUpper() + "\r\n";
    };
    for (int at = 0; at < dataBytes; at += 16) {
        QByteArray data;
        for (int i = at; i < std::min(at + 16, dataBytes); ++i)
            data.append(char((i * 7 + 3) & 0xFF));
        record('1', 0x2000 + at, data);
    }
    record('9', 0x2000, {});
    return file;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int rounds = args.size() > 1 ? std::max(1, args.at(1).toInt()) : 3;
    const int dataBytes = args.size() > 2 ? std::max(16, args.at(2).toInt()) : 400;

    QTemporaryDir home;
    const QString config = home.filePath(QStringLiteral("config"));
    QDir().mkpath(config);
    const QByteArray program = sRecordFile(dataBytes);
    {
        QFile file(home.filePath(QStringLiteral("prog.s19")));
        if (!file.open(QIODevice::WriteOnly) || file.write(program) != program.size())
            qFatal("cannot write the program file");
    }

    hc11sim::Options options;
    options.startInLoader = true;
    options.paceBaud = PaceBaud;
    options.commandIdleGapMs = 1000;
    std::vector<std::unique_ptr<hc11sim::Target>> targets;
    {
        QSettings settings(config + QStringLiteral("/Varnel.conf"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Properties/Settings"), QStringLiteral("%1,n,8,1").arg(PaceBaud));
        for (int n = 1; n <= Ports; ++n) {
            targets.push_back(std::make_unique<hc11sim::Target>(options));
            std::string error;
            if (!targets.back()->start(&error))
                qFatal("cannot start a simulated target: %s", error.c_str());
            settings.setValue(QStringLiteral("Ports/Com%1").arg(n), QString::fromStdString(targets.back()->devicePath()));
        }
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    const auto load = [&](int ports) {
        QStringList arguments {QStringLiteral("--send"), QStringLiteral("--verify")};
        for (int n = 1; n <= ports; ++n)
            arguments << QStringLiteral("--port") << QStringLiteral("Com%1").arg(n);
        arguments << QStringLiteral("prog.s19");
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(home.path());
        process.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        process.start(QStringLiteral(VARNEL_LOAD_PATH), arguments);
        if (!process.waitForFinished(600'000) || process.exitCode() != 0)
            qFatal("varnel-load on %d ports failed: %s", ports, process.readAllStandardError().constData());
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        // Every board got the whole file twice: the load is real.
        for (int n = 0; n < ports; ++n) {
            const std::vector<hc11sim::Command> commands = targets[size_t(n)]->commandLog();
            if (commands.size() < 2 || commands.back().letter != 'V' || commands.back().mismatches != 0
                || commands.back().bytes != size_t(program.size()))
                qFatal("Com%d did not receive the whole file", n + 1);
        }
        return seconds;
    };

    std::vector<double> one, four;
    for (int round = 0; round < rounds; ++round) {
        one.push_back(load(1));
        four.push_back(load(Ports));
    }
    const double a = median(one);
    const double b = median(four);
    std::printf("multi-port: %d ports at once vs 1, Send+Verify of %lld bytes, hc11sim paced at %d baud, "
                "median of %d: 1 port %.2f s, %d ports %.2f s, ratio %.3f (goal <= 1.1)\n",
                Ports, static_cast<long long>(program.size()), PaceBaud, rounds, a, Ports, b, b / a);
    return 0;
}
