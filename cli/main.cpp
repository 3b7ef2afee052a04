// varnel-load: Varnel's loads from the command line, on the window's engine.
#include "cli/commandline.h"
#include "cli/loadcommand.h"
#include "serial/portmap.h"
#include "settings/settingsstore.h"

#include <QCoreApplication>
#include <QDir>

#include <csignal>
#include <cstdio>

namespace {

int fail(ExitStatus status, const QString &message)
{
    std::fprintf(stderr, "varnel-load: %s\n", qPrintable(message));
    return int(status);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varnel-load"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNEL_VERSION));

    // The settings and the port numbering are the window's.
    const SettingsStore store;
    const PortMap portMap = StoredSettings::portMap(store);
    CommandLine commandLine;
    const CommandLine::Result parsed =
        commandLine.parse(QCoreApplication::arguments(), StoredSettings::load(store), portMap, QDir::currentPath());
    switch (parsed.action) {
    case CommandLine::Action::ShowHelp:
        std::fputs(qPrintable(commandLine.helpText()), stdout);
        return 0;
    case CommandLine::Action::ShowVersion:
        std::printf("varnel-load %s\n", VARNEL_VERSION);
        return 0;
    case CommandLine::Action::Refuse:
        return fail(parsed.status, parsed.error);
    case CommandLine::Action::Run:
        break;
    }
    if (const QString refused = LoadCommand::refusedSettings(parsed.request); !refused.isEmpty())
        return fail(ExitStatus::Usage, refused + QStringLiteral("\nNothing was sent."));
    // A reader of the output that went away must not end the loads: writes
    // to it fail instead, and the load tells so at its end.
    std::signal(SIGPIPE, SIG_IGN);
    LoadCommand load(parsed.request);
    return load.exec();
}
