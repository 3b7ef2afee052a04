// Faults of the settings file (~/.config/Varnel.conf in the test's own
// home): unreadable, not writable, in the way of a directory, cut short, or
// holding nonsense in every key. Start-up must complete and tell the truth;
// saving from the settings dialog must replace the file whole or not at all.
#include "mainwin/statusbar.h"
#include "mainwin/mainwindow.h"
#include "mainwin/settingsdialog.h"
#include "tests/support/ordinaryrights.h"
#include "tests/support/windowfixture.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <utility>
#include <memory>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString Properties = QStringLiteral("Properties");
const QStringList StartUpKeys = {QStringLiteral("Settings"), QStringLiteral("CommPort"), QStringLiteral("Handshaking")};

// A store as the dialog writes it, with a port named by hand.
const QByteArray GoodStore = "[Ports]\n"
                             "Com3=/dev/ttyUSB7\n"
                             "\n"
                             "[Properties]\n"
                             "CPU=HC11E9\n"
                             "CommPort=3\n"
                             "Echo=True\n"
                             "Handshaking=2\n"
                             "Settings=\"19200,o,8,2\"\n";

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

quint64 inodeOf(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? quint64(status.st_ino) : 0;
}

// The store folder's entries: a save must leave no temporary file behind.
QStringList folderEntries(const QString &file)
{
    return QDir(QFileInfo(file).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Counts the files renamed into a folder under a given name, as the kernel
// reports them: each one a replacement of the file a reader could see.
class RenamesInto
{
public:
    explicit RenamesInto(const QString &file)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
        , m_name(QFile::encodeName(QFileInfo(file).fileName()))
    {
        if (m_fd >= 0)
            ::inotify_add_watch(m_fd, QFile::encodeName(QFileInfo(file).path()).constData(), IN_MOVED_TO);
    }
    ~RenamesInto()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RenamesInto(const RenamesInto &) = delete;
    RenamesInto &operator=(const RenamesInto &) = delete;

    bool watching() const { return m_fd >= 0; }

    // The renames since the last call.
    int take()
    {
        int count = 0;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
            if (length <= 0)
                return count;
            for (ssize_t at = 0; at < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->len > 0 && m_name == event->name)
                    ++count;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd;
    QByteArray m_name;
};

} // namespace

class FaultsStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startUpSurvivesAnUnusableFile_data();
    void startUpSurvivesAnUnusableFile();
    void startUpSurvivesAFileCutShortAnywhere();
    void nonsenseInTheKeys_data();
    void nonsenseInTheKeys();
    void savingReplacesTheFileWhole();
    void failedSaveLeavesTheFileAsItWas_data();
    void failedSaveLeavesTheFileAsItWas();

private:
    MainWindow &start();
    // After a start-up: either it ended early at a refused value (one
    // warning naming the key, the window's designed texts), or it completed
    // and the CPU it will initialise with is the one the status bar names.
    void expectStartUpTellsTheTruth();
    // Opens the settings dialog, changes the speed and CPU, presses OK.
    void saveFromTheDialog(const QString &speed, const QString &cpu);
    QString storeFile() const { return m_fx->home().configFile(); }

    template<typename T> T *child(const char *name) const { return m_fx->child<T>(name); }
    QString statusText() const { return m_fx->statusText(); }

    std::unique_ptr<WindowFixture> m_fx;
};

void FaultsStoreTest::init()
{
    m_fx = std::make_unique<WindowFixture>();
}

void FaultsStoreTest::cleanup()
{
    m_fx.reset();
}

MainWindow &FaultsStoreTest::start()
{
    return m_fx->start();
}

void FaultsStoreTest::expectStartUpTellsTheTruth()
{
    QVERIFY(m_fx->window().isVisible());
    QVERIFY2(m_fx->boxes().warnings.size() <= 1, qPrintable(m_fx->boxes().warnings.join('\n')));
    if (!m_fx->boxes().warnings.isEmpty()) {
        const QString &box = m_fx->boxes().warnings.first();
        QVERIFY2(std::any_of(StartUpKeys.begin(), StartUpKeys.end(),
                             [&](const QString &key) { return box.contains(u'"' + key + u'"'); }),
                 qPrintable(box));
        QCOMPARE(child<QLineEdit>("txtSearchSpec")->text(), QStringLiteral("*.*"));
        QCOMPARE(statusText(), QString());
        QCOMPARE(m_fx->window().settings().cpu, QString());
        return;
    }
    QCOMPARE(child<QLineEdit>("txtSearchSpec")->text(), QStringLiteral("*.Hex"));
    const QString status = statusText();
    QVERIFY2(status.startsWith(QStringLiteral("Current settings:  Com")) && status.endsWith(QStringLiteral(" - (Offline)")),
             qPrintable(status));
    // The status bar names the CPU whose boot image Initialise will send.
    QVERIFY2(status.contains(QStringLiteral(" - %1 - ").arg(m_fx->window().settings().cpu)) && !m_fx->window().settings().cpu.isEmpty(),
             qPrintable(status + QStringLiteral(" / CpuType ") + m_fx->window().settings().cpu));
}

void FaultsStoreTest::saveFromTheDialog(const QString &speed, const QString &cpu)
{
    bool ran = false;
    QTimer::singleShot(0, &m_fx->window(), [&] {
        SettingsDialog &dialog = *m_fx->window().findChild<SettingsDialog *>();
        for (auto [list, text] : {std::pair{"cboSpeed", speed}, std::pair{"cboCPU", cpu}}) {
            auto *box = dialog.findChild<QComboBox *>(QLatin1String(list));
            box->setCurrentIndex(box->findText(text));
        }
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("cmdOK")), Qt::LeftButton);
        ran = true;
        if (dialog.isVisible())
            dialog.reject();
    });
    child<QAction>("mnuOptSettings")->trigger();
    QVERIFY(ran);
}

// ---- Start-up

void FaultsStoreTest::startUpSurvivesAnUnusableFile_data()
{
    QTest::addColumn<QString>("fault");

    QTest::newRow("unreadable") << "unreadable";
    QTest::newRow("a directory in its place") << "directory";
    QTest::newRow("its folder is a file") << "folder is a file";
    QTest::newRow("binary noise") << "noise";
    QTest::newRow("one endless line") << "endless line";
    QTest::newRow("empty") << "empty";
}

void FaultsStoreTest::startUpSurvivesAnUnusableFile()
{
    QFETCH(QString, fault);
    const QString file = storeFile();
    const QString folder = QFileInfo(file).path();
    std::unique_ptr<OrdinaryRights> ordinary;
    auto restore = qScopeGuard([&] { QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner); });
    if (fault == QLatin1String("unreadable")) {
        writeAll(file, GoodStore);
        QVERIFY(QFile::setPermissions(file, {}));
    } else if (fault == QLatin1String("directory")) {
        QVERIFY(QDir().mkpath(file));
    } else if (fault == QLatin1String("folder is a file")) {
        writeAll(folder, "not a folder");
    } else if (fault == QLatin1String("noise")) {
        QByteArray noise;
        quint32 seed = 12345;
        for (int i = 0; i < 64 * 1024; ++i) {
            seed = seed * 1103515245 + 12345;
            noise.append(char(seed >> 16));
        }
        writeAll(file, noise);
    } else if (fault == QLatin1String("endless line")) {
        writeAll(file, "[Properties]\nSettings=" + QByteArray(4 * 1024 * 1024, '9'));
    } else {
        writeAll(file, {});
    }
    const QByteArray before = readAll(file);
    if (fault == QLatin1String("unreadable")) {
        ordinary = std::make_unique<OrdinaryRights>();
        QVERIFY(ordinary->inForce());
    }

    start();
    expectStartUpTellsTheTruth();
    ordinary.reset();
    // Start-up reads the store; it never writes it.
    QCOMPARE(readAll(file), before);
    if (fault != QLatin1String("endless line") && fault != QLatin1String("noise")) {
        // Nothing could be read: the port keeps its first configuration.
        QVERIFY(m_fx->boxes().warnings.isEmpty());
        QCOMPARE(statusText(), QStringLiteral("Current settings:  Com1 @ 9600 baud - HC11F1 - (Offline)"));
    }
}

void FaultsStoreTest::startUpSurvivesAFileCutShortAnywhere()
{
    // The file as a crash in the middle of a plain (non-atomic) write would
    // leave it, cut at every byte.
    for (int length = 0; length <= GoodStore.size(); ++length) {
        cleanup();
        init();
        writeAll(storeFile(), GoodStore.left(length));
        start();
        const QByteArray cut = GoodStore.left(length);
        expectStartUpTellsTheTruth();
        if (QTest::currentTestFailed()) {
            qWarning("with the file cut after %d bytes:\n%s", length, cut.constData());
            return;
        }
        if (length == GoodStore.size()) {
            QVERIFY(m_fx->boxes().warnings.isEmpty());
            QCOMPARE(statusText(), QStringLiteral("Current settings:  Com3 @ 19200 baud - HC11E9 - (Offline)"));
        }
    }
}

void FaultsStoreTest::nonsenseInTheKeys_data()
{
    QTest::addColumn<QString>("key");      // "Properties/..." or "Ports/Com1", or "every key"
    QTest::addColumn<QByteArray>("value"); // as written into the file
    QTest::addColumn<bool>("text");        // whether the store gives it back as text

    const QList<std::tuple<const char *, QByteArray, bool>> values = {
        {"words", "fast please", true},
        {"blanks", "   ", false}, // the store trims them away: no value
        {"quoted blanks", "\"   \"", true},
        {"a huge number", "99999999999999999999", true},
        {"a negative number", "-3", true},
        {"a fraction", "2.5", true},
        {"control characters", "\\x1\\x2\\x7f\\0", true},
        {"a list", "a, b, c", true},
        {"five fields", "9600,n,8,1,1", true},
        {"invalid UTF-8", "\xff\xfe\xc3(", true},
        {"very long", QByteArray(100000, 'x'), true},
        {"an encoded rectangle", "@Rect(1 2 3 4)", false},
        {"a broken encoded value", "@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x7QWidget)", false},
        {"an encoded byte array", "@ByteArray(\\xff\\xfe)", true},
    };
    for (const char *key : {"every key", "Properties/Settings", "Properties/CommPort", "Properties/Handshaking",
                            "Properties/Echo", "Properties/CPU", "Ports/Com1"}) {
        for (const auto &[name, value, text] : values)
            QTest::addRow("%s, %s", key, name) << QString::fromLatin1(key) << value << text;
    }
}

void FaultsStoreTest::nonsenseInTheKeys()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, value);
    QFETCH(bool, text);
    QByteArray file;
    const auto section = [&](const char *name, const QStringList &keys) {
        file += QByteArray("[") + name + "]\n";
        for (const QString &k : keys) {
            if (key == QLatin1String("every key") || key == QLatin1String(name) + u'/' + k)
                file += k.toLatin1() + '=' + value + '\n';
        }
    };
    section("Ports", {QStringLiteral("Com1")});
    section("Properties", {QStringLiteral("CPU"), QStringLiteral("CommPort"), QStringLiteral("Echo"),
                           QStringLiteral("Handshaking"), QStringLiteral("Settings")});
    writeAll(storeFile(), file);

    start();
    expectStartUpTellsTheTruth();
    QCOMPARE(readAll(storeFile()), file);
    QCOMPARE(m_fx->window().settings().echo, false); // never read back

    const QString refusedKey = key == QLatin1String("every key") ? QStringLiteral("Settings") : key.section(u'/', 1);
    if (text && StartUpKeys.contains(refusedKey)) {
        QCOMPARE(m_fx->boxes().warnings.size(), 1);
        QVERIFY2(m_fx->boxes().warnings.first().contains(u'"' + refusedKey + u'"'), qPrintable(m_fx->boxes().warnings.first()));
        return;
    }
    QVERIFY2(m_fx->boxes().warnings.isEmpty(), qPrintable(m_fx->boxes().warnings.join('\n')));
    if (key == QLatin1String("Properties/CPU"))
        QCOMPARE(m_fx->window().settings().cpu, QStringLiteral("HC11F1"));

    // A port named by nonsense says so when it is used, and stays offline.
    if (key == QLatin1String("Ports/Com1") && text && !QByteArray(value).replace('"', "").trimmed().isEmpty()) {
        child<QAction>("mnuOptRstUart")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!m_fx->window().engine().isBusy(), 60000);
        QCOMPARE(m_fx->boxes().warnings.size(), 1);
        QVERIFY2(m_fx->boxes().warnings.first().contains(QStringLiteral("Com1")), qPrintable(m_fx->boxes().warnings.first()));
        QVERIFY(statusText().endsWith(QStringLiteral(" - (Offline)")));
        QVERIFY(!m_fx->window().isOnline());
    }
}

// ---- Saving

void FaultsStoreTest::savingReplacesTheFileWhole()
{
    writeAll(storeFile(), GoodStore + "\n[Notes]\nbench=" + QByteArray(20000, 'n') + "\n");
    const quint64 inode = inodeOf(storeFile());
    const QStringList entries = folderEntries(storeFile());
    start();
    QVERIFY(m_fx->boxes().warnings.isEmpty());
    RenamesInto renames(storeFile());
    QVERIFY(renames.watching());

    saveFromTheDialog(QStringLiteral("38400"), QStringLiteral("HC11A1"));
    QCOMPARE(m_fx->window().settings().line.toString(), QStringLiteral("38400,o,8,2"));
    // Every key in one replacement: no reader could find some keys new and
    // others old.
    QCOMPARE(renames.take(), 1);
    // A new file took the old one's name: the old file was never opened for
    // writing, so no reader and no crash could ever see it half written.
    QVERIFY(inodeOf(storeFile()) != inode);
    QCOMPARE(folderEntries(storeFile()), entries);
    QCOMPARE(m_fx->home().value(Properties, QStringLiteral("Settings")), QStringLiteral("38400,o,8,2"));
    QCOMPARE(m_fx->home().value(Properties, QStringLiteral("CPU")), QStringLiteral("HC11A1"));
    QCOMPARE(m_fx->home().value(QStringLiteral("Ports"), QStringLiteral("Com3")), QStringLiteral("/dev/ttyUSB7"));
    QCOMPARE(m_fx->home().value(QStringLiteral("Notes"), QStringLiteral("bench")), QString(20000, u'n'));
    // All five keys in that one replacement.
    QCOMPARE(m_fx->home().value(Properties, QStringLiteral("CommPort")), QStringLiteral("3"));
    QCOMPARE(m_fx->home().value(Properties, QStringLiteral("Handshaking")), QStringLiteral("2"));
    QCOMPARE(m_fx->home().value(Properties, QStringLiteral("Echo")), QStringLiteral("False")); // each run starts off
}

void FaultsStoreTest::failedSaveLeavesTheFileAsItWas_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason"); // in the warning

    QTest::newRow("the disk fills up while writing") << "disk full" << "File too large";
    QTest::newRow("read-only folder") << "read-only folder" << "Permission denied";
    QTest::newRow("read-only file") << "read-only file" << "Permission denied";
    QTest::newRow("unreadable file") << "unreadable file" << "Permission denied";
    QTest::newRow("a directory in its place") << "directory" << "it is not a file";
}

void FaultsStoreTest::failedSaveLeavesTheFileAsItWas()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    const QString file = storeFile();
    const QString folder = QFileInfo(file).path();
    // Big enough that writing it whole crosses the file size limit below.
    const QByteArray stored = GoodStore + "\n[Notes]\nbench=" + QByteArray(20000, 'n') + "\n";
    if (fault == QLatin1String("directory"))
        QVERIFY(QDir().mkpath(file));
    else
        writeAll(file, stored);
    start();
    const QByteArray before = readAll(file);
    const QStringList entries = folderEntries(file);

    std::unique_ptr<OrdinaryRights> ordinary;
    rlimit oldLimit {};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &oldLimit) == 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead
    bool faultInPlace = true;
    const auto undoFault = [&] {
        if (!std::exchange(faultInPlace, false))
            return;
        ordinary.reset();
        ::setrlimit(RLIMIT_FSIZE, &oldLimit);
        std::signal(SIGXFSZ, oldSignal);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (!QFileInfo(file).isDir())
            QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    };
    auto guard = qScopeGuard(undoFault);
    if (fault == QLatin1String("disk full")) {
        // Writes past 4 KiB fail as they do on a full disk.
        rlimit limit = oldLimit;
        limit.rlim_cur = 4096;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &limit) == 0);
    } else if (fault == QLatin1String("read-only folder")) {
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    } else if (fault == QLatin1String("read-only file")) {
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
    } else if (fault == QLatin1String("unreadable file")) {
        QVERIFY(QFile::setPermissions(file, {}));
    }
    if (fault != QLatin1String("disk full") && fault != QLatin1String("directory")) {
        ordinary = std::make_unique<OrdinaryRights>();
        QVERIFY(ordinary->inForce());
    }

    saveFromTheDialog(QStringLiteral("38400"), QStringLiteral("HC11A1"));
    undoFault();

    // The dialog applied the settings and closed, and one warning says that
    // they were not stored, where and why.
    QCOMPARE(m_fx->boxes().warnings.size(), 1);
    const QString warning = m_fx->boxes().warnings.first();
    QVERIFY2(warning.contains(QStringLiteral("could not be stored in ") + file) && warning.contains(reason),
             qPrintable(warning));
    QVERIFY(!m_fx->window().findChild<SettingsDialog *>());
    QVERIFY2(m_fx->window().settings().line.toString().startsWith(QStringLiteral("38400,")), qPrintable(m_fx->window().settings().line.toString()));
    QCOMPARE(m_fx->window().settings().cpu, QStringLiteral("HC11A1"));
    // Not a byte of the file changed, and nothing was left beside it.
    QCOMPARE(readAll(file), before);
    QCOMPARE(folderEntries(file), entries);
    QCOMPARE(QFileInfo(file).isDir(), fault == QLatin1String("directory"));
}

QTEST_MAIN(FaultsStoreTest)
#include "tst_faults_store.moc"
