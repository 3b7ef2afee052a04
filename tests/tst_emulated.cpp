// The whole chain without hardware: the real command-line program drives
// `hc11sim --emulate`, an emulated 68HC11 in bootstrap mode, with the loader
// images built from firmware/: Initialise, Send and Verify at the chip's own
// pace, and the chip's memory afterwards. And a host that pauses in the
// middle of the boot image, as a real chip punishes it.
#include "loading/cpumodel.h"
#include "loading/srecord.h"
#include "loading/transferengine.h"
#include "tests/support/targetdata.h"
#include "tools/hc11sim/emulator.h"
#include "tools/hc11sim/pty.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <map>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The data bytes an S-record file puts at each address.
std::map<int, char> dataOf(const QByteArray &file)
{
    std::map<int, char> data;
    for (const QByteArray &line : file.split('\n')) {
        if (!line.startsWith("S1"))
            continue;
        const QByteArray record = QByteArray::fromHex(line.trimmed().mid(2));
        const int address = (quint8(record.at(1)) << 8) | quint8(record.at(2));
        for (int i = 3; i < record.size() - 1; ++i)
            data[address + i - 3] = record.at(i);
    }
    return data;
}

// What the emulated chip's report says was written, by address.
std::map<int, char> writtenMemory(const QString &report)
{
    std::map<int, char> memory;
    for (const QByteArray &line : readAll(report).split('\n')) {
        if (!line.startsWith("written "))
            continue;
        const QList<QByteArray> fields = line.split(' ');
        const int start = fields.at(1).toInt(nullptr, 16);
        const QByteArray bytes = QByteArray::fromHex(fields.value(2));
        for (int i = 0; i < bytes.size(); ++i)
            memory[start + i] = bytes.at(i);
    }
    return memory;
}

// Sits on the line between the host and the chip and passes every
// character on at the host's speed, but holds the host's characters back
// for `pauseMs` once `pauseAfter` of them have passed: a host that stalls
// in the middle of the boot image.
class StallingLine
{
public:
    StallingLine(const std::string &chipDevice, int pauseAfter, int pauseMs)
    {
        std::string error;
        std::optional<hc11sim::Pty> pty = hc11sim::openPty(&error);
        if (!pty)
            qFatal("no pseudo-terminal: %s", error.c_str());
        m_host = std::move(*pty);
        m_chip = hc11sim::UniqueFd(::open(chipDevice.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (!m_chip.valid())
            qFatal("cannot open %s", chipDevice.c_str());
        m_thread = std::thread([this, pauseAfter, pauseMs] { run(pauseAfter, pauseMs); });
    }
    ~StallingLine()
    {
        m_stop = true;
        m_thread.join();
    }
    QString device() const { return QString::fromStdString(m_host.slavePath); }

private:
    void run(int pauseAfter, int pauseMs)
    {
        int passed = 0;
        while (!m_stop) {
            pollfd p[2] = {{m_host.master.get(), POLLIN, 0}, {m_chip.get(), POLLIN, 0}};
            if (::poll(p, 2, 20) <= 0)
                continue;
            // The chip's side speaks at the speed the host set last.
            termios host {};
            if (::tcgetattr(m_host.master.get(), &host) == 0) {
                termios chip {};
                ::tcgetattr(m_chip.get(), &chip);
                ::cfmakeraw(&chip);
                ::cfsetspeed(&chip, ::cfgetospeed(&host));
                ::tcsetattr(m_chip.get(), TCSANOW, &chip);
            }
            char c = 0;
            while (::read(m_host.master.get(), &c, 1) == 1) {
                if (passed++ == pauseAfter)
                    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                (void)!::write(m_chip.get(), &c, 1);
            }
            while (::read(m_chip.get(), &c, 1) == 1)
                (void)!::write(m_host.master.get(), &c, 1);
        }
    }

    hc11sim::Pty m_host;
    hc11sim::UniqueFd m_chip;
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};

// An emulated chip in bootstrap mode (`hc11sim --emulate`) behind its
// pseudo-terminal, a working folder holding our loader image for it, and
// varnel-load run in that folder against the chip.
class EmulatedBoard
{
public:
    // `common` goes before the arguments of every load.
    EmulatedBoard(const QString &chip, const QStringList &common = {})
        : m_chip(chip)
        , m_common(common)
    {
    }
    ~EmulatedBoard() { stop(); }

    // Starts the chip (writing its report on exit) and puts the image where
    // the program looks for it; false when either fails.
    bool start()
    {
        m_sim.start(QStringLiteral(HC11SIM_PATH),
                    {QStringLiteral("--emulate"), m_chip, QStringLiteral("--report"), reportPath()});
        if (!m_sim.waitForReadyRead(10'000))
            return false;
        m_device = QString::fromLocal8Bit(m_sim.readLine().trimmed());
        const QString image = QStringLiteral("Varnel%1.bin").arg(m_chip);
        return m_device.startsWith(QLatin1String("/dev/"))
               && QFile::copy(QStringLiteral(FIRMWARE_DIR "/") + image, path(image));
    }
    // Ends the chip, which then writes its report.
    bool stop()
    {
        if (m_sim.state() == QProcess::NotRunning)
            return true;
        m_sim.terminate();
        return m_sim.waitForFinished(10'000);
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString reportPath() const { return path(QStringLiteral("report")); }
    bool write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // varnel-load on the chip, with its own settings folder: its exit
    // status and all it said.
    std::pair<int, QByteArray> load(const QStringList &arguments) const
    {
        QProcess varnel;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_dir.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        varnel.setProcessEnvironment(environment);
        varnel.setWorkingDirectory(m_dir.path());
        varnel.start(QStringLiteral(VARNEL_LOAD_PATH),
                     QStringList {QStringLiteral("--port"), m_device, QStringLiteral("--cpu"), m_chip} + m_common
                         + arguments);
        // A hang detector: the chip takes about twenty seconds at its own pace.
        if (!varnel.waitForFinished(150'000))
            varnel.kill();
        return std::pair {varnel.exitCode(), varnel.readAllStandardOutput() + varnel.readAllStandardError()};
    }

private:
    QString m_chip;
    QStringList m_common;
    QTemporaryDir m_dir;
    QProcess m_sim;
    QString m_device;
};

} // namespace

class EmulatedTest : public QObject
{
    Q_OBJECT

private slots:
    void autoSendLoadsTheChip_data();
    void autoSendLoadsTheChip();
    void pauseInTheBootImageFailsClearly();
    void ourLoaderTakesOnlyWhatItStores();
    void readBackRunAndTerminal();
    void e9LoaderSaysItHasNoReadOrGo();
};

void EmulatedTest::autoSendLoadsTheChip_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("bootSpeed"); // --boot-speed, "" for the default 1200
    QTest::addColumn<QString>("bootBaud");  // the speed the chip received the image at

    // F1: all the RAM the loader leaves free, the whole EEPROM, and some of
    // the external memory of an expanded board.
    QByteArray f1 = sRecordFile(patternBytes(0x400 - 0x39A), 0x39A);
    f1.chop(QByteArray("S9030000FC\r\n").size());
    f1 += sRecordFile(patternBytes(512).mid(7) + patternBytes(7), 0xFE00);
    f1.chop(QByteArray("S9030000FC\r\n").size());
    f1 += sRecordFile(patternBytes(64), 0x8000);
    QTest::newRow("HC11F1") << "F1" << f1 << "" << "1200";

    // E9: the RAM left free, both ends of the EEPROM.
    QByteArray e9 = sRecordFile(patternBytes(18), 0x1EE);
    e9.chop(QByteArray("S9030000FC\r\n").size());
    e9 += sRecordFile(patternBytes(32), 0xB600);
    e9.chop(QByteArray("S9030000FC\r\n").size());
    e9 += sRecordFile(patternBytes(32).mid(3), 0xB7E0);
    QTest::newRow("HC11E9") << "E9" << e9 << "" << "1200";

    // Fast boot: the boot ROM's own speeds (AN1060, Table 3): $F0 at 9600
    // on the F1, $FF at 7812 on the E9. A short file: the boot speed is
    // what these rows are about.
    QByteArray f1Short = sRecordFile(patternBytes(16), 0x3A0);
    f1Short.chop(QByteArray("S9030000FC\r\n").size());
    f1Short += sRecordFile(patternBytes(16), 0xFE10);
    QTest::newRow("HC11F1 at 9600") << "F1" << f1Short << "fast" << "9600";
    QTest::newRow("HC11E9 at 7812") << "E9" << sRecordFile(patternBytes(16), 0xB610) << "7812" << "7812";
}

void EmulatedTest::autoSendLoadsTheChip()
{
    QFETCH(QString, chip);
    QFETCH(QByteArray, file);
    QFETCH(QString, bootSpeed);
    QFETCH(QString, bootBaud);
    EmulatedBoard board(chip);
    QVERIFY(board.start());
    QVERIFY(board.write(QStringLiteral("prog.s19"), file));
    // The same file with one data byte of its first record changed (and
    // that record's checksum made right again).
    QByteArray changed = file;
    {
        const qsizetype end = changed.indexOf("\r\n");
        SRecord::Record first = *SRecord::parse(changed.left(end));
        first.data[0] = char(first.data.at(0) ^ 0x55);
        changed.replace(0, end, SRecord::s1(quint16(first.address), first.data));
    }
    QVERIFY(board.write(QStringLiteral("other.s19"), changed));
    const auto load = [&](const QStringList &arguments) { return board.load(arguments); };
    const QString report = board.reportPath();

    QStringList autoSend {QStringLiteral("--auto"), QStringLiteral("prog.s19")};
    if (!bootSpeed.isEmpty())
        autoSend << QStringLiteral("--boot-speed") << bootSpeed;
    const auto [status, output] = load(autoSend);
    QVERIFY2(status == 0, output.constData());
    for (const char *said : {"Initalisation complete", "Send Complete", "Verify Passed"})
        QVERIFY2(output.contains(said), output.constData());

    // A file the chip's memory does not hold fails its verify.
    const auto [failed, failure] = load({QStringLiteral("--verify"), QStringLiteral("other.s19")});
    QCOMPARE(failed, 1);
    QVERIFY2(failure.contains("Verify Failed"), failure.constData());

    // The chip holds exactly the file's data.
    QVERIFY(board.stop());
    const std::map<int, char> memory = writtenMemory(report);
    // An erased EEPROM byte already holds $FF: the loader leaves it be.
    const int eeprom = chip == QLatin1String("F1") ? 0xFE00 : 0xB600;
    const std::map<int, char> data = dataOf(file);
    for (const auto &[address, byte] : data) {
        const bool erased = address >= eeprom && address < eeprom + 512 && byte == char(0xFF);
        QVERIFY2(memory.count(address) || erased, qPrintable(QStringLiteral("$%1 not written").arg(address, 4, 16)));
        if (memory.count(address))
            QCOMPARE(memory.at(address), byte);
    }
    QVERIFY(readAll(report).contains("eeprom-short 0"));
    // The boot ROM took the sign for its speed and a full RAM, all at the
    // boot speed: "boot <count> <speeds>".
    QList<QByteArray> boot;
    for (const QByteArray &line : readAll(report).split('\n'))
        if (line.startsWith("boot "))
            boot = line.split(' ');
    QCOMPARE(boot.mid(2), QList<QByteArray> {bootBaud.toLatin1()});
    QCOMPARE(boot.value(1).toInt(), 1 + int(CpuModel::find(chip)->bootRam));
}

void EmulatedTest::pauseInTheBootImageFailsClearly()
{
    // The boot ROM ends the download after an idle line of four characters
    // and starts the part it has: that part is no loader, the echoes stop,
    // and Initialise says so.
    hc11sim::Emulator chip(hc11sim::EmulatorOptions {hc11sim::Variant::E9, 1.0, {}});
    std::string error;
    QVERIFY2(chip.start(&error), error.c_str());
    // The chip takes the first 100 bytes at 1200 baud in 0.8 s; the line is
    // idle for long after that.
    StallingLine line(chip.devicePath(), 100, 1500);

    TransferEngine engine;
    QStringList warnings;
    connect(&engine, &TransferEngine::warning, this, [&](const QString &text) { warnings << text; });
    Job job;
    job.steps = {Step::Initialise};
    job.portLabel = QStringLiteral("Com1");
    job.device = line.device();
    job.cpu = QStringLiteral("HC11E9");
    job.bootImageFolder = QStringLiteral(FIRMWARE_DIR);
    QSignalSpy finished(&engine, &TransferEngine::jobFinished);
    QVERIFY(engine.start(job));
    QVERIFY(finished.wait(60'000));

    const StepReport step = finished.first().first().value<JobReport>().steps.first();
    QCOMPARE(step.message, QStringLiteral("Initalisation failed"));
    QCOMPARE(warnings.size(), 1);
    // Once the boot ROM has started the part it has, that part either says
    // nothing or sends something of its own (the partial loader sets up the
    // line): the echoes stop or go wrong right after the pause, and
    // Initialise stops there.
    QVERIFY2(warnings.first().contains(QStringLiteral("stopped answering the boot image after"))
                 || warnings.first().contains(QStringLiteral("echoed the boot image wrongly: byte 10")),
             qPrintable(warnings.first()));
    QVERIFY(!chip.snapshot().inBootRom);
}

void EmulatedTest::ourLoaderTakesOnlyWhatItStores()
{
    // The emulated F1 with our loader, initialised once; then files the
    // host converts, and files only --raw lets through, which the loader
    // refuses with '?'. Each load says what the board did.
    EmulatedBoard board(QStringLiteral("F1"), {QStringLiteral("--timeout"), QStringLiteral("5")});
    QVERIFY(board.start());
    const QString report = board.reportPath();
    const auto write = [&](const QString &name, const QByteArray &bytes) { QVERIFY(board.write(name, bytes)); };
    const auto load = [&](const QStringList &arguments) { return board.load(arguments); };
    const auto [initialised, said] = load({QStringLiteral("--init")});
    QVERIFY2(initialised == 0, said.constData());

    const QByteArray data = patternBytes(40);
    QByteArray hex;
    for (int at = 0; at < data.size(); at += 16) {
        QByteArray record = QByteArray(1, char(qMin(16, int(data.size()) - at))) + char(0xFE) + char(0x40 + at) + '\0'
            + data.mid(at, 16);
        quint8 sum = 0;
        for (const char byte : record)
            sum += quint8(byte);
        hex += ':' + (record + char(-sum)).toHex().toUpper() + "\r\n";
    }
    hex += ":00000001FF\r\n";
    write(QStringLiteral("prog.hex"), hex);
    write(QStringLiteral("prog.bin"), data);
    // Blank lines and the Ctrl+Z of an old assembler, which the loader echoes.
    write(QStringLiteral("dos.s19"), "\r\n" + SRecord::file(0x8000, data) + "\r\n\x1a");
    // Over the loader at $0000: the host's check lets it through, the loader refuses it.
    write(QStringLiteral("over.s19"), SRecord::file(0x0100, data));
    QByteArray badSum = SRecord::file(0x8100, data);
    badSum[badSum.indexOf("\r\n") - 1] = badSum.at(badSum.indexOf("\r\n") - 1) == '0' ? '1' : '0';
    write(QStringLiteral("badsum.s19"), badSum);

    struct Case
    {
        QStringList arguments;
        int status;
        const char *said;
    };
    const QList<Case> cases = {
        {{QStringLiteral("--send"), QStringLiteral("--verify"), QStringLiteral("prog.hex")}, 0, "Verify Passed"},
        {{QStringLiteral("--send"), QStringLiteral("--verify"), QStringLiteral("--binary-at"), QStringLiteral("8040"),
          QStringLiteral("prog.bin")}, 0, "Verify Passed"},
        {{QStringLiteral("--send"), QStringLiteral("--verify"), QStringLiteral("dos.s19")}, 0, "Verify Passed"},
        {{QStringLiteral("--send"), QStringLiteral("over.s19")}, 1, "Send Failed"},
        {{QStringLiteral("--send"), QStringLiteral("--raw"), QStringLiteral("badsum.s19")}, 1, "Send Failed"},
        {{QStringLiteral("--send"), QStringLiteral("--raw"), QStringLiteral("prog.hex")}, 1, "Send Failed"},
        {{QStringLiteral("--verify"), QStringLiteral("--raw"), QStringLiteral("prog.hex")}, 1, "Verify Failed"},
    };
    for (const Case &c : cases) {
        const auto [status, output] = load(c.arguments);
        QVERIFY2(status == c.status && output.contains(c.said),
                 qPrintable(c.arguments.join(QLatin1Char(' ')) + QStringLiteral(": ") + QString::fromLocal8Bit(output)));
        if (c.status == 1)
            QVERIFY2(output.contains("'?'"), output.constData()); // the board's refusal, named
    }

    // The chip holds the converted files' data, and nothing of the refused ones.
    QVERIFY(board.stop());
    std::map<int, char> memory = writtenMemory(report);
    for (int i = 0; i < data.size(); ++i) {
        // An erased EEPROM byte holds $FF already: the loader leaves it be.
        if (memory.count(0xFE40 + i) || data.at(i) != char(0xFF))
            QCOMPARE(memory[0xFE40 + i], data.at(i));
        QCOMPARE(memory[0x8040 + i], data.at(i));
        QCOMPARE(memory[0x8000 + i], data.at(i));
    }
    QCOMPARE(memory.count(0x0100), size_t(0));
    QCOMPARE(memory.count(0x8100), size_t(0));
}

void EmulatedTest::readBackRunAndTerminal()
{
    // On the emulated F1 with our loader: a load into RAM, EEPROM and
    // external memory is read back equal to the file, region by region; a
    // read over the loader itself is taken; a small program started with
    // --run prints over the SCI, and --terminal shows it.
    EmulatedBoard board(QStringLiteral("F1"), {QStringLiteral("--timeout"), QStringLiteral("2")});
    QVERIFY(board.start());
    const auto load = [&](const QStringList &arguments) { return board.load(arguments); };

    // RAM the loader leaves free, the EEPROM, external memory; and a
    // program at $8100 that prints HELLO and returns to the loader.
    const QByteArray hello = QByteArray::fromHex("CE8115A600270DF6102EC58027F9B7102F0820EF39") + "HELLO\r\n" + '\0';
    QByteArray file;
    const QList<std::pair<quint16, QByteArray>> regions = {
        {0x03A0, patternBytes(48)}, {0xFE00, patternBytes(64)}, {0x8000, patternBytes(80)}, {0x8100, hello}};
    for (const auto &[address, data] : regions) {
        file += SRecord::file(address, data);
        file.chop(SRecord::s9().size() + 2);
    }
    file += SRecord::s9() + "\r\n";
    QFile program(board.path(QStringLiteral("prog.s19")));
    QVERIFY(program.open(QIODevice::WriteOnly) && program.write(file) == file.size());
    program.close();

    // The steps in their order: init, send, verify, read, run, terminal.
    const auto [status, output] = load({QStringLiteral("--auto"), QStringLiteral("--read"), QStringLiteral("03A0-03CF"),
                                        QStringLiteral("-o"), QStringLiteral("ram.s19"), QStringLiteral("--run"),
                                        QStringLiteral("8100"), QStringLiteral("--terminal"), QStringLiteral("prog.s19")});
    QVERIFY2(status == 0, output.constData());
    // The program's output comes after the run, raw.
    QVERIFY2(output.contains("Read Complete\n") && output.indexOf("HELLO\r\n") > output.indexOf("Run Complete\n")
                 && output.contains("Terminal Complete\n"),
             output.constData());
    QCOMPARE(readAll(board.path(QStringLiteral("ram.s19"))), SRecord::file(0x03A0, regions.at(0).second));

    struct Read
    {
        const char *range;
        quint16 from;
        QByteArray data; // "" for any
    };
    const QList<Read> reads = {
        {"FE00-FE3F", 0xFE00, regions.at(1).second},
        {"8000-804F", 0x8000, regions.at(2).second},
        {"0000-00FF", 0x0000, {}}, // the loader's own code, buffer and stack
    };
    for (const Read &read : reads) {
        const auto [readStatus, said] = load({QStringLiteral("--read"), QString::fromLatin1(read.range),
                                              QStringLiteral("-o"), QStringLiteral("back.s19"), QStringLiteral("--json")});
        QVERIFY2(readStatus == 0, said.constData());
        const QJsonObject step = QJsonDocument::fromJson(said)
                                     .object()[QStringLiteral("ports")][0][QStringLiteral("steps")][0]
                                     .toObject();
        QCOMPARE(step[QStringLiteral("step")].toString(), QStringLiteral("read"));
        QCOMPARE(step[QStringLiteral("message")].toString(), QStringLiteral("Read Complete"));
        QCOMPARE(step[QStringLiteral("output")].toString(), board.path(QStringLiteral("back.s19")));
        const QByteArray back = readAll(board.path(QStringLiteral("back.s19")));
        if (!read.data.isEmpty())
            QCOMPARE(back, SRecord::file(read.from, read.data));
        else
            QCOMPARE(dataOf(back).size(), size_t(256));
    }
    QVERIFY(board.stop());
}

void EmulatedTest::e9LoaderSaysItHasNoReadOrGo()
{
    // The E9's loader has no room for R and G and answers them '?': the
    // read and the run fail at once, saying why, and nothing is written.
    EmulatedBoard board(QStringLiteral("E9"), {QStringLiteral("--timeout"), QStringLiteral("2")});
    QVERIFY(board.start());
    const auto load = [&](const QStringList &arguments) { return board.load(arguments); };
    const auto [initialised, said] = load({QStringLiteral("--init")});
    QVERIFY2(initialised == 0, said.constData());
    for (const QStringList &arguments : {QStringList {QStringLiteral("--read"), QStringLiteral("B600-B7FF"),
                                                      QStringLiteral("-o"), QStringLiteral("back.s19")},
                                         QStringList {QStringLiteral("--run"), QStringLiteral("B600")}}) {
        const auto [status, output] = load(arguments);
        QCOMPARE(status, 4);
        QVERIFY2(output.contains("the HC11E9 image has no read (R) or go (G) command"), output.constData());
    }
    QVERIFY(!QFile::exists(board.path(QStringLiteral("back.s19"))));
    QVERIFY(board.stop());
}

QTEST_GUILESS_MAIN(EmulatedTest)
#include "tst_emulated.moc"
