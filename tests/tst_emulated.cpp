// The whole chain without hardware: the real command-line program drives
// `hc11sim --emulate`, an emulated 68HC11 in bootstrap mode, with the loader
// images built from firmware/: Initialise, Send and Verify at the chip's own
// pace, and the chip's memory afterwards. And a host that pauses in the
// middle of the boot image, as a real chip punishes it.
#include "loading/transferengine.h"
#include "tests/support/targetdata.h"
#include "tools/hc11sim/emulator.h"
#include "tools/hc11sim/pty.h"

#include <QDir>
#include <QFile>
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

} // namespace

class EmulatedTest : public QObject
{
    Q_OBJECT

private slots:
    void autoSendLoadsTheChip_data();
    void autoSendLoadsTheChip();
    void pauseInTheBootImageFailsClearly();
};

void EmulatedTest::autoSendLoadsTheChip_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QByteArray>("file");

    // F1: all the RAM the loader leaves free, the whole EEPROM, and some of
    // the external memory of an expanded board.
    QByteArray f1 = sRecordFile(patternBytes(0x400 - 0x2CC), 0x2CC);
    f1.chop(QByteArray("S9030000FC\r\n").size());
    f1 += sRecordFile(patternBytes(512).mid(7) + patternBytes(7), 0xFE00);
    f1.chop(QByteArray("S9030000FC\r\n").size());
    f1 += sRecordFile(patternBytes(64), 0x8000);
    QTest::newRow("HC11F1") << "F1" << f1;

    // E9: the RAM left free, both ends of the EEPROM.
    QByteArray e9 = sRecordFile(patternBytes(16), 0x1F0);
    e9.chop(QByteArray("S9030000FC\r\n").size());
    e9 += sRecordFile(patternBytes(32), 0xB600);
    e9.chop(QByteArray("S9030000FC\r\n").size());
    e9 += sRecordFile(patternBytes(32).mid(3), 0xB7E0);
    QTest::newRow("HC11E9") << "E9" << e9;
}

void EmulatedTest::autoSendLoadsTheChip()
{
    QFETCH(QString, chip);
    QFETCH(QByteArray, file);
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("report"));
    QProcess sim;
    sim.start(QStringLiteral(HC11SIM_PATH), {QStringLiteral("--emulate"), chip, QStringLiteral("--report"), report});
    QVERIFY(sim.waitForReadyRead(10'000));
    const QString device = QString::fromLocal8Bit(sim.readLine().trimmed());
    QVERIFY2(device.startsWith(QLatin1String("/dev/")), qPrintable(device));

    // The images go where the program looks for them: its working directory.
    const QString image = QStringLiteral("Varnel%1.bin").arg(chip);
    QVERIFY(QFile::copy(QStringLiteral(FIRMWARE_DIR "/") + image, dir.filePath(image)));
    QFile program(dir.filePath(QStringLiteral("prog.s19")));
    QVERIFY(program.open(QIODevice::WriteOnly));
    program.write(file);
    program.close();
    QByteArray changed = file;
    changed[changed.indexOf("\r\n") - 4] = changed.at(changed.indexOf("\r\n") - 4) == 'A' ? 'B' : 'A';
    QFile other(dir.filePath(QStringLiteral("other.s19")));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write(changed);
    other.close();

    const auto load = [&](const QStringList &arguments) {
        QProcess varnel;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), dir.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        varnel.setProcessEnvironment(environment);
        varnel.setWorkingDirectory(dir.path());
        varnel.start(QStringLiteral(VARNEL_LOAD_PATH),
                     QStringList {QStringLiteral("--port"), device, QStringLiteral("--cpu"), QStringLiteral("HC11") + chip}
                         + arguments);
        // A hang detector: the chip takes about twenty seconds at its own pace.
        if (!varnel.waitForFinished(150'000))
            varnel.kill();
        return std::pair {varnel.exitCode(), varnel.readAllStandardOutput() + varnel.readAllStandardError()};
    };

    const auto [status, output] = load({QStringLiteral("--auto"), QStringLiteral("prog.s19")});
    QVERIFY2(status == 0, output.constData());
    for (const char *said : {"Initalisation complete", "Send Complete", "Verify Passed"})
        QVERIFY2(output.contains(said), output.constData());

    // A file the chip's memory does not hold fails its verify.
    const auto [failed, failure] = load({QStringLiteral("--verify"), QStringLiteral("other.s19")});
    QCOMPARE(failed, 1);
    QVERIFY2(failure.contains("Verify Failed"), failure.constData());

    // The chip holds exactly the file's data.
    sim.terminate();
    QVERIFY(sim.waitForFinished(10'000));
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
    QVERIFY2(warnings.first().contains(QStringLiteral("stopped answering the boot image after")),
             qPrintable(warnings.first()));
    QVERIFY(!chip.snapshot().inBootRom);
}

QTEST_GUILESS_MAIN(EmulatedTest)
#include "tst_emulated.moc"
