#include "cli/commandline.h"

#include "cli/inputfiles.h"
#include "loading/bootromspeed.h"
#include "loading/cpumodel.h"
#include "loading/fileimage.h"
#include "serial/portmap.h"
#include "settings/settingsstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Option names, as typed after "--".
namespace Name {
const QString Init = QStringLiteral("init");
const QString Send = QStringLiteral("send");
const QString Verify = QStringLiteral("verify");
const QString Auto = QStringLiteral("auto");
const QString Port = QStringLiteral("port");
const QString Speed = QStringLiteral("speed");
const QString Parity = QStringLiteral("parity");
const QString DataBits = QStringLiteral("data-bits");
const QString StopBits = QStringLiteral("stop-bits");
const QString Flow = QStringLiteral("flow");
const QString Cpu = QStringLiteral("cpu");
const QString RamOnly = QStringLiteral("ram-only");
const QString BootImage = QStringLiteral("boot-image");
const QString Json = QStringLiteral("json");
const QString Timeout = QStringLiteral("timeout");
const QString Raw = QStringLiteral("raw");
const QString BinaryAt = QStringLiteral("binary-at");
const QString BootSpeed = QStringLiteral("boot-speed");
const QString Read = QStringLiteral("read");
const QString Output = QStringLiteral("output");
const QString Run = QStringLiteral("run");
const QString Reset = QStringLiteral("reset");
const QString ResetPulse = QStringLiteral("reset-pulse");
const QString Terminal = QStringLiteral("terminal");
const QString TerminalSpeed = QStringLiteral("terminal-speed");
} // namespace Name

// A 16-bit address in hex, with or without "$" or "0x".
std::optional<quint16> hexAddress(QString text)
{
    text = text.trimmed();
    if (text.startsWith(QLatin1Char('$')))
        text.remove(0, 1);
    else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text.remove(0, 2);
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{1,4}$"));
    if (!hex.match(text).hasMatch())
        return std::nullopt;
    return quint16(text.toUInt(nullptr, 16));
}

struct FlowName
{
    QString name;
    FlowControl flow;
};
const QList<FlowName> FlowNames = {{QStringLiteral("none"), FlowControl::None},
                                   {QStringLiteral("xonxoff"), FlowControl::XonXoff},
                                   {QStringLiteral("rtscts"), FlowControl::RtsCts},
                                   {QStringLiteral("both"), FlowControl::RtsCtsAndXonXoff}};

CommandLine::Result refuse(ExitStatus status, const QString &error)
{
    CommandLine::Result result;
    result.action = CommandLine::Action::Refuse;
    result.status = status;
    result.error = error;
    return result;
}

CommandLine::Result usage(const QString &error)
{
    return refuse(ExitStatus::Usage, error);
}

// The line settings: the stored ones with the options given laid over them,
// judged as the settings dialog judges them.
std::optional<LineSettings> lineSettings(const QCommandLineParser &parser, const LineSettings &stored, QString *error)
{
    QString speed = QString::number(stored.speed);
    QString parity = QString(QLatin1Char(LineSettings::letter(stored.parity)));
    QString dataBits = QString::number(stored.dataBits);
    QString stopBits = LineSettings::text(stored.stopBits);
    if (parser.isSet(Name::Speed)) {
        speed = parser.value(Name::Speed).trimmed();
        static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
        if (!digits.match(speed).hasMatch()) {
            *error = QStringLiteral("--speed: \"%1\" is not a speed in baud.").arg(speed);
            return std::nullopt;
        }
    }
    if (parser.isSet(Name::Parity)) {
        const QString given = parser.value(Name::Parity).trimmed();
        const std::optional<LineSettings::Parity> named = LineSettings::parityFrom(given);
        if (!named) {
            *error = QStringLiteral("--parity: \"%1\" is none of even, odd, none, mark, space.").arg(given);
            return std::nullopt;
        }
        parity = QLatin1Char(LineSettings::letter(*named));
    }
    if (parser.isSet(Name::DataBits))
        dataBits = parser.value(Name::DataBits).trimmed();
    if (parser.isSet(Name::StopBits))
        stopBits = parser.value(Name::StopBits).trimmed();
    const QString text = QStringList {speed, parity, dataBits, stopBits}.join(QLatin1Char(','));
    std::optional<LineSettings> line = LineSettings::parse(text, error);
    if (line) {
        if (const QString why = line->unsupportedHere(); !why.isEmpty()) {
            *error = why;
            return std::nullopt;
        }
    }
    return line;
}

// A --port value: ComN (looked up as the window looks it up), a device path,
// or a device's name under /dev.
std::optional<PortTarget> portTarget(const QString &given, const PortMap &portMap, QString *error)
{
    static const QRegularExpression comN(QStringLiteral("^com([0-9]{1,9})$"),
                                         QRegularExpression::CaseInsensitiveOption);
    PortTarget port;
    if (const QRegularExpressionMatch match = comN.match(given); match.hasMatch()) {
        const int n = match.captured(1).toInt();
        if (n < 1 || n > Settings::HighestPort) {
            *error = QStringLiteral("--port: there is no port %1; ports count from Com1 to Com%2.")
                         .arg(given)
                         .arg(Settings::HighestPort);
            return std::nullopt;
        }
        port.label = QStringLiteral("Com%1").arg(n);
        port.device = portMap.deviceFor(n);
        if (port.device.isEmpty()) {
            *error = QStringLiteral("%1 has no serial device: name one as %1=/dev/... in the section [%2] of %3, "
                                    "or give the device with --port.")
                         .arg(port.label, SettingsStore::Ports, SettingsStore::fileName());
            return std::nullopt;
        }
    } else if (given.contains(QLatin1Char('/'))) {
        port.label = given;
        port.device = given;
    } else if (!given.isEmpty() && QFileInfo::exists(QStringLiteral("/dev/") + given)) {
        port.label = given;
        port.device = QStringLiteral("/dev/") + given;
    } else {
        *error = QStringLiteral("--port: \"%1\" is neither ComN nor a serial device.").arg(given);
        return std::nullopt;
    }
    if (!QFileInfo::exists(port.device)) {
        *error = port.label == port.device
            ? QStringLiteral("The serial device %1 does not exist.").arg(port.device)
            : QStringLiteral("%1 is the serial device %2, which does not exist.").arg(port.label, port.device);
        return std::nullopt;
    }
    return port;
}

} // namespace

CommandLine::CommandLine()
{
    m_parser.setApplicationDescription(QStringLiteral(
        "Loads a program into a Motorola 68HC11 board over a serial line, as Varnel's window does:\n"
        "Initialise streams the boot image into the chip's bootstrap mode at 1200 baud, Send\n"
        "loads FILE (\"L\"), each byte paced by the board's echo, Verify sends it again (\"V\")\n"
        "and compares every echo. Settings not given here come from Varnel's settings file."));
    m_parser.addHelpOption();
    m_parser.addVersionOption();
    m_parser.addOptions({
        {{QStringLiteral("i"), Name::Init}, QStringLiteral("Initialise: stream the boot image for the CPU.")},
        {{QStringLiteral("s"), Name::Send}, QStringLiteral("Send FILE.")},
        {Name::Verify, QStringLiteral("Verify FILE (compare every echo).")},
        {{QStringLiteral("a"), Name::Auto}, QStringLiteral("Auto-Send: Initialise, Send and Verify in a row.")},
        {{QStringLiteral("p"), Name::Port},
         QStringLiteral("The port: ComN as Varnel maps it, or a device path. Give it again for more "
                        "boards; they load at the same time."),
         QStringLiteral("port")},
        {{QStringLiteral("b"), Name::Speed}, QStringLiteral("Line speed in baud."), QStringLiteral("baud")},
        {Name::Parity, QStringLiteral("Parity: even, odd, none, mark or space."), QStringLiteral("parity")},
        {Name::DataBits, QStringLiteral("Data bits: 5 to 8."), QStringLiteral("bits")},
        {Name::StopBits, QStringLiteral("Stop bits: 1 or 2."), QStringLiteral("bits")},
        {Name::Flow, QStringLiteral("Flow control: none, xonxoff, rtscts or both."), QStringLiteral("flow")},
        {Name::Cpu, QStringLiteral("CPU variant, which chooses the boot image: %1, or the short names "
                                   "A1, E9, F1. HC11A0 has no boot image: Initialise refuses it.")
                        .arg(CpuModel::names().join(QStringLiteral(", "))),
         QStringLiteral("cpu")},
        {Name::RamOnly, QStringLiteral("Send without waiting for each byte's echo (Verify still compares).")},
        {Name::BootImage,
         QStringLiteral("The boot image file to send, instead of the CPU's in the working directory "
                        "(VarnelE9.bin for HC11A1 and HC11E9, VarnelF1.bin for HC11F1)."),
         QStringLiteral("file")},
        {Name::Json, QStringLiteral("Print one JSON summary on standard output instead of progress.")},
        {Name::Timeout,
         QStringLiteral("How long one echo (or answer) may take, in seconds (default %1). A board silent "
                        "that long has failed: exit status 4.")
             .arg(LoadRequest::DefaultEchoTimeoutS),
         QStringLiteral("seconds")},
        {Name::Raw, QStringLiteral("Send FILE as it is, unchecked (for other target loaders).")},
        {Name::BinaryAt, QStringLiteral("FILE is a plain binary: load it from this hex address on."),
         QStringLiteral("address")},
        {Name::BootSpeed,
         QStringLiteral("Initialise's speed in baud: 1200 (the default), 7812, or 9600 for HC11F1; \"fast\" "
                        "is the CPU's fastest (crystal 8 MHz)."),
         QStringLiteral("baud")},
        {Name::Reset, QStringLiteral("Pulse this modem line (dtr or rts) first, for a fixture that wires it to "
                                     "the board's RESET."),
         QStringLiteral("line")},
        {Name::ResetPulse, QStringLiteral("How long --reset holds the line, in milliseconds (default 100)."),
         QStringLiteral("ms")},
        {Name::Read, QStringLiteral("After the load, read memory FROM-TO (hex, e.g. FE00-FFFF) back into the "
                                    "--output file as S-records (HC11F1 loader)."),
         QStringLiteral("from-to")},
        {{QStringLiteral("o"), Name::Output},
         QStringLiteral("The S-record file --read writes; %p in it stands for the port (needed with several "
                        "ports)."),
         QStringLiteral("file")},
        {Name::Run, QStringLiteral("Then start the program at this hex address (HC11F1 loader)."),
         QStringLiteral("address")},
        {Name::Terminal, QStringLiteral("Last, show what the board sends, raw on standard output, until Ctrl+C or "
                                        "until it has been silent for --timeout seconds.")},
        {Name::TerminalSpeed, QStringLiteral("The line speed for --terminal (default: the line speed)."),
         QStringLiteral("baud")},
    });
    m_parser.addPositionalArgument(
        QStringLiteral("FILE"),
        QStringLiteral("The program file to send or verify: Motorola S-records (S1, as the loader takes them), "
                       "or Intel HEX, which is turned into S1 records first."));
}

QString CommandLine::helpText() const
{
    QString statuses;
    for (const ExitStatusMeaning &row : exitStatusTable())
        statuses += QStringLiteral("  %1  %2\n").arg(int(row.status)).arg(QLatin1String(row.meaning));
    return m_parser.helpText() + QStringLiteral(
               "\n"
               "The file must be S-record text: S1 data records (S0, S5 and S9 are taken too),\n"
               "with right checksums. The file is checked before the port is opened; a file\n"
               "with no S1 record, a line that is no S-record, a wrong checksum or an S2/S3\n"
               "record is refused (status 2). The loader answers every character with its\n"
               "echo, and the last checksum digit of a record it refuses with \"?\".\n"
               "\n"
               "Boot images: VarnelE9.bin (HC11A1, HC11E9) and VarnelF1.bin (HC11F1), looked up in\n"
               "the working directory; the package keeps them in /usr/share/varnel/.\n"
               "\n"
               "Exit status:\n")
        + statuses
        + QStringLiteral(
               "  %1 + the status above: the loads ran, but standard output was closed or full\n"
               "      and lost text (standard error says so).\n"
               "With several ports the most serious one counts, in the order 5, 2, 4, 3, 1.\n"
               "\n"
               "Ctrl+C cancels as the window's Cancel does: the file's last byte still goes out,\n"
               "then the port closes. Initialise cannot be cancelled and ends first. A second\n"
               "Ctrl+C, or SIGTERM, stops every port at once.\n"
               "\n"
               "Steps run in this order: reset, init, send, verify, read, run, terminal; a step\n"
               "that did not complete ends the port's load.\n"
               "\n"
               "Examples:\n"
               "  varnel-load --auto prog.Hex\n"
               "  varnel-load --send --verify --port Com1 --port /dev/ttyUSB1 prog.s19\n"
               "  varnel-load --auto --timeout 5 --json prog.s19\n"
               "  varnel-load --auto --boot-speed fast --cpu F1 prog.s19\n"
               "  varnel-load --send --binary-at 2000 prog.bin\n"
               "  varnel-load --read FE00-FFFF -o eeprom.s19\n"
               "  varnel-load --auto --run 8100 --terminal prog.s19\n"
               "\n"
               "Production line (a fixture wiring DTR to RESET, four boards, a read-back kept):\n"
               "  varnel-load --reset dtr --auto --read FE00-FFFF -o back-%p.s19 \\\n"
               "      -p Com1 -p Com2 -p Com3 -p Com4 --json prog.s19 > run.json\n")
               .arg(OutputLostFlag);
}

CommandLine::Result CommandLine::parse(const QStringList &arguments, const StoredSettings::Loaded &stored,
                                       const PortMap &portMap, const QString &workingDirectory)
{
    if (!m_parser.parse(arguments))
        return usage(m_parser.errorText() + QStringLiteral("\nTry \"varnel-load --help\"."));
    if (m_parser.isSet(QStringLiteral("help")) || m_parser.isSet(QStringLiteral("help-all")))
        return {Action::ShowHelp, {}, ExitStatus::Success, {}};
    if (m_parser.isSet(QStringLiteral("version")))
        return {Action::ShowVersion, {}, ExitStatus::Success, {}};
    if (!stored.refusal.isEmpty())
        return usage(QStringLiteral("%1\n(in %2)").arg(stored.refusal, SettingsStore::fileName()));

    LoadRequest request;
    const bool everything = m_parser.isSet(Name::Auto);
    if (everything || m_parser.isSet(Name::Init))
        request.steps << Step::Initialise;
    if (everything || m_parser.isSet(Name::Send))
        request.steps << Step::Send;
    if (everything || m_parser.isSet(Name::Verify))
        request.steps << Step::Verify;
    if (request.steps.isEmpty() && !m_parser.isSet(Name::Read) && !m_parser.isSet(Name::Run)
        && !m_parser.isSet(Name::Terminal) && !m_parser.isSet(Name::Reset))
        return usage(QStringLiteral("Say what to do: --init, --send, --verify or --auto (or --read, --run, "
                                    "--terminal, --reset).\nTry \"varnel-load --help\"."));
    // The board tasks and their settings; the steps in their fixed order:
    // reset, init, send, verify, read, run, terminal.
    if (m_parser.isSet(Name::Reset)) {
        const QString line = m_parser.value(Name::Reset).trimmed().toLower();
        if (line != QLatin1String("dtr") && line != QLatin1String("rts"))
            return usage(QStringLiteral("--reset: \"%1\" is neither dtr nor rts.").arg(line));
        request.board.resetLine = line == QLatin1String("dtr") ? BoardTask::ModemLine::Dtr : BoardTask::ModemLine::Rts;
        request.plan << PlannedStep {false, Step::ResetLine, BoardTask::Kind::Reset};
    }
    if (m_parser.isSet(Name::ResetPulse)) {
        bool number = false;
        const int ms = m_parser.value(Name::ResetPulse).trimmed().toInt(&number);
        if (!number || ms < 1 || ms > 10'000)
            return usage(QStringLiteral("--reset-pulse: \"%1\" is not a number of milliseconds from 1 to 10000.")
                             .arg(m_parser.value(Name::ResetPulse)));
        if (!m_parser.isSet(Name::Reset))
            return usage(QStringLiteral("--reset-pulse needs --reset dtr or --reset rts."));
        request.board.resetPulse = std::chrono::milliseconds(ms);
    }
    for (const Step step : std::as_const(request.steps))
        request.plan << PlannedStep {true, step, BoardTask::Kind::Read};
    if (m_parser.isSet(Name::Read)) {
        static const QRegularExpression range(QStringLiteral("^\\s*([^-]+)-([^-]+)\\s*$"));
        const QRegularExpressionMatch match = range.match(m_parser.value(Name::Read));
        const std::optional<quint16> from = hexAddress(match.captured(1));
        const std::optional<quint16> to = hexAddress(match.captured(2));
        if (!match.hasMatch() || !from || !to || to.value_or(0) < from.value_or(0))
            return usage(QStringLiteral("--read: \"%1\" is not a range FROM-TO of hex addresses, e.g. FE00-FFFF.")
                             .arg(m_parser.value(Name::Read)));
        if (!m_parser.isSet(Name::Output))
            return usage(QStringLiteral("--read needs -o/--output FILE: where the S-records go."));
        request.board.from = *from;
        request.board.to = *to;
        request.readOutput = QDir(workingDirectory).absoluteFilePath(m_parser.value(Name::Output));
        request.plan << PlannedStep {false, Step::ResetLine, BoardTask::Kind::Read};
    } else if (m_parser.isSet(Name::Output)) {
        return usage(QStringLiteral("-o/--output is where --read writes: add --read FROM-TO."));
    }
    if (m_parser.isSet(Name::Run)) {
        const std::optional<quint16> address = hexAddress(m_parser.value(Name::Run));
        if (!address)
            return usage(QStringLiteral("--run: \"%1\" is not a hex address from 0 to FFFF.").arg(m_parser.value(Name::Run)));
        request.board.address = *address;
        request.plan << PlannedStep {false, Step::ResetLine, BoardTask::Kind::Run};
    }
    if (m_parser.isSet(Name::Terminal)) {
        if (m_parser.isSet(Name::Json))
            return usage(QStringLiteral("--terminal writes the board's output raw on standard output: it does not go "
                                        "with --json."));
        request.plan << PlannedStep {false, Step::ResetLine, BoardTask::Kind::Terminal};
    }
    if (m_parser.isSet(Name::TerminalSpeed)) {
        bool number = false;
        const int speed = m_parser.value(Name::TerminalSpeed).trimmed().toInt(&number);
        if (!number || speed < 1)
            return usage(QStringLiteral("--terminal-speed: \"%1\" is not a speed in baud.")
                             .arg(m_parser.value(Name::TerminalSpeed)));
        if (!m_parser.isSet(Name::Terminal))
            return usage(QStringLiteral("--terminal-speed needs --terminal."));
        request.board.terminalSpeed = speed;
    }

    const Settings &settings = stored.settings;
    QString error;
    const std::optional<LineSettings> line = lineSettings(m_parser, settings.line, &error);
    if (!line)
        return usage(error);
    request.line = *line;

    request.flow = settings.flow;
    if (m_parser.isSet(Name::Flow)) {
        const QString given = m_parser.value(Name::Flow).trimmed().toLower();
        const auto named = std::find_if(FlowNames.begin(), FlowNames.end(),
                                        [&](const FlowName &flow) { return flow.name == given; });
        if (named == FlowNames.end())
            return usage(QStringLiteral("--flow: \"%1\" is none of none, xonxoff, rtscts, both.").arg(given));
        request.flow = named->flow;
    }

    request.cpu = CpuModel::chosen(settings.cpu).name;
    if (m_parser.isSet(Name::Cpu)) {
        const QString given = m_parser.value(Name::Cpu).trimmed();
        const CpuModel *known = CpuModel::find(given);
        if (!known)
            return usage(QStringLiteral("--cpu: \"%1\" is none of %2.")
                             .arg(given, CpuModel::names().join(QStringLiteral(", "))));
        request.cpu = known->name;
    }
    request.ramOnly = m_parser.isSet(Name::RamOnly);
    request.json = m_parser.isSet(Name::Json);
    if (m_parser.isSet(Name::Timeout)) {
        bool number = false;
        const double seconds = m_parser.value(Name::Timeout).trimmed().toDouble(&number);
        if (!number || !(seconds > 0) || seconds > 3600)
            return usage(QStringLiteral("--timeout: \"%1\" is not a number of seconds from 0 to 3600.")
                             .arg(m_parser.value(Name::Timeout)));
        request.echoTimeoutMs = std::max(1, int(seconds * 1000));
    }
    ProgramFile::Options fileOptions;
    fileOptions.raw = m_parser.isSet(Name::Raw);
    if (m_parser.isSet(Name::BinaryAt)) {
        fileOptions.binaryAt = hexAddress(m_parser.value(Name::BinaryAt));
        if (!fileOptions.binaryAt)
            return usage(QStringLiteral("--binary-at: \"%1\" is not a hex address from 0 to FFFF.")
                             .arg(m_parser.value(Name::BinaryAt)));
        if (fileOptions.raw)
            return usage(QStringLiteral("--raw and --binary-at exclude each other: a binary is sent as S1 records."));
    }

    // Initialise's speed: one the CPU's boot ROM knows.
    if (m_parser.isSet(Name::BootSpeed)) {
        if (!request.steps.contains(Step::Initialise))
            return usage(QStringLiteral("--boot-speed sets the speed of Initialise: add --init or --auto."));
        const QString given = m_parser.value(Name::BootSpeed).trimmed().toLower();
        QStringList known;
        for (const qint32 speed : BootRomSpeed::speedsFor(request.cpu))
            known << QString::number(speed);
        bool number = false;
        const qint32 speed = given == QLatin1String("fast") ? BootRomSpeed::fastestFor(request.cpu) : given.toInt(&number);
        if ((number || given == QLatin1String("fast")) && BootRomSpeed::syncFor(request.cpu, speed))
            request.bootSpeed = speed;
        else
            return usage(QStringLiteral("--boot-speed: \"%1\" is none of the speeds the boot ROM of the %2 "
                                        "downloads at: %3, or fast.")
                             .arg(given, request.cpu, known.join(QStringLiteral(", "))));
    }

    // The ports: each one once.
    const QStringList portsGiven =
        m_parser.isSet(Name::Port) ? m_parser.values(Name::Port) : QStringList {settings.portLabel()};
    for (const QString &given : portsGiven) {
        const std::optional<PortTarget> port = portTarget(given.trimmed(), portMap, &error);
        if (!port)
            return usage(error);
        const QString canonical = QFileInfo(port->device).canonicalFilePath();
        for (const PortTarget &earlier : std::as_const(request.ports))
            if (QFileInfo(earlier.device).canonicalFilePath() == canonical)
                return usage(QStringLiteral("%1 and %2 are the same device %3: give each port once.")
                                 .arg(earlier.label, port->label, port->device));
        request.ports << *port;
    }

    if (!request.readOutput.isEmpty() && request.ports.size() > 1
        && !m_parser.value(Name::Output).contains(QStringLiteral("%p")))
        return usage(QStringLiteral("--read on %1 ports: put %p (the port) into the --output name, e.g. "
                                    "backup-%p.s19.").arg(request.ports.size()));

    // The file, for Send and Verify only.
    const QDir working(workingDirectory);
    const bool needsFile = request.steps.contains(Step::Send) || request.steps.contains(Step::Verify);
    const QStringList files = m_parser.positionalArguments();
    if (files.size() > 1)
        return usage(QStringLiteral("Give one file, not %1: %2.").arg(files.size()).arg(files.join(QStringLiteral(" "))));
    if (needsFile && files.isEmpty())
        return usage(QStringLiteral("Give the file to send or verify."));
    if (!needsFile && !files.isEmpty())
        return usage(QStringLiteral("--init sends no file: \"%1\" would not be used. Add --send or --verify, or "
                                    "leave the file out.")
                         .arg(files.first()));
    if (needsFile) {
        request.filePath = working.absoluteFilePath(files.first());
        request.sourcePath = request.filePath;
        if (const InputFiles::Problem problem = InputFiles::checkProgramFile(request.filePath))
            return refuse(problem.status, problem.message);
        QString error;
        const QByteArray bytes = FileImage::read(request.filePath, &error);
        ProgramFile::Refusal refusal;
        const std::optional<ProgramFile::Prepared> prepared =
            ProgramFile::prepare(bytes, files.first(), fileOptions, &refusal);
        if (!prepared)
            return refuse(refusal.status, refusal.message);
        request.format = prepared->format;
        request.sourceLines = prepared->sourceLines;
        if (prepared->text != bytes) {
            // Converted on the host: the engine sends the S-records from a
            // file of their own, kept for the run.
            auto converted = std::make_shared<QTemporaryFile>(QDir::temp().filePath(QStringLiteral("varnel-load-XXXXXX.s19")));
            if (!converted->open() || converted->write(prepared->text) != prepared->text.size() || !converted->flush())
                return refuse(ExitStatus::FileProblem,
                              QStringLiteral("Cannot write the converted S-records to %1: %2")
                                  .arg(converted->fileName(), converted->errorString()));
            request.filePath = converted->fileName();
            request.converted = converted;
        }
    } else if (fileOptions.raw || fileOptions.binaryAt) {
        return usage(QStringLiteral("--raw and --binary-at are about the file: add --send or --verify."));
    }

    // The boot image: looked up by the CPU's name in the working directory,
    // as the window does, or the file given.
    request.bootImageFolder = working.absolutePath();
    if (m_parser.isSet(Name::BootImage))
        request.bootImage = working.absoluteFilePath(m_parser.value(Name::BootImage));
    if (request.steps.contains(Step::Initialise)) {
        if (const InputFiles::Problem problem = InputFiles::checkBootImage(request))
            return refuse(problem.status, problem.message);
    }

    Result result;
    result.action = Action::Run;
    result.status = ExitStatus::Success;
    result.request = request;
    return result;
}
