// sendjob: runs one Send job through the loading engine (no window), for
// counting the system calls of an echo-paced transfer from outside
// (syscalls.sh runs it under strace). With --raw it runs the raw loop
// instead, the baseline of two calls per byte.
//
// usage: sendjob [--raw] DEVICE FILE
#include "jobrun.h"
#include "loading/transferengine.h"
#include "rawloop.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool raw = args.removeAll(QStringLiteral("--raw")) > 0;
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: sendjob [--raw] DEVICE FILE\n");
        return 2;
    }
    const QString &device = args.at(0);
    const QString &path = args.at(1);
    if (raw) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        return rawEchoLoop(device, file.readAll()) < 0 ? 1 : 0;
    }
    TransferEngine engine;
    const JobRun run = runJob(engine, sendJob(device, path));
    expectMessage(run, QStringLiteral("Send Complete"), "the send");
    return 0;
}
