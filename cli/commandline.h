#pragma once

#include "cli/exitstatus.h"
#include "cli/loadrequest.h"
#include "settings/storedsettings.h"

#include <QCommandLineParser>

class PortMap;

// The options of varnel-load, parsed with QCommandLineParser. Every setting
// the command line leaves out comes from the user's settings file, as the
// window would use it. Parsing checks everything that can be checked before
// the line is touched: options, ports, line settings, the file and the boot
// image.
class CommandLine
{
public:
    CommandLine();

    enum class Action { Run, ShowHelp, ShowVersion, Refuse };
    struct Result
    {
        Action action = Action::Refuse;
        LoadRequest request;               // for Run
        ExitStatus status = ExitStatus::Usage; // for Refuse
        QString error;                     // for Refuse: what to tell the user
    };

    // `arguments` includes the program name first, as QCoreApplication
    // gives them; `workingDirectory` is where the boot image is looked up
    // and relative file names start.
    Result parse(const QStringList &arguments, const StoredSettings::Loaded &stored, const PortMap &portMap,
                 const QString &workingDirectory);

    // The text of --help: the options, then the exit status and examples.
    QString helpText() const;

private:
    QCommandLineParser m_parser;
};
