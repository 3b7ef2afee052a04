#include "windowbench.h"

#include "jobrun.h"

#include "browser/filelist.h"
#include "mainwin/designfont.h"
#include "mainwin/mainwindow.h"
#include "settings/settingsstore.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

WindowBench::WindowBench(const QString &device)
    : m_previousDir(QDir::currentPath())
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_home.path() + QStringLiteral("/config"));
    QSettings(SettingsStore::fileName(), QSettings::IniFormat)
        .setValue(SettingsStore::Ports + QStringLiteral("/Com1"), device);
    QDir::setCurrent(m_home.path());
}

WindowBench::~WindowBench()
{
    m_window.reset();
    QDir::setCurrent(m_previousDir);
}

void WindowBench::writeFile(const QString &name, const QByteArray &bytes) const
{
    QFile file(QDir(m_home.path()).filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(file.fileName()));
}

MainWindow &WindowBench::open()
{
    DesignFont::install(); // as main() does
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    // The first paint and the listings are start-up, not the job.
    idle(300);
    return *m_window;
}

void WindowBench::select(const QString &name)
{
    auto *files = m_window->findChild<FileList *>(QStringLiteral("filList"));
    files->setPattern(QStringLiteral("*.*"));
    const QList<QListWidgetItem *> items = files->findItems(name, Qt::MatchExactly);
    if (items.isEmpty())
        qFatal("%s is not listed", qPrintable(name));
    files->setCurrentItem(items.first());
    items.first()->setSelected(true);
}

void WindowBench::setRamOnly(bool on)
{
    m_window->findChild<QCheckBox *>(QStringLiteral("RamOnly"))->setChecked(on);
}

WindowBench::Run WindowBench::run(const char *button, const QString &expected)
{
    ProgressClock progress(m_window->engine());
    QEventLoop loop;
    // Connected after the window's own handlers, so they have run when the
    // loop ends.
    const QMetaObject::Connection finished =
        QObject::connect(&m_window->engine(), &TransferEngine::jobFinished, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    m_window->findChild<QPushButton *>(QLatin1String(button))->click();
    if (m_window->engine().isBusy())
        loop.exec();
    const Run result {timer.nsecsElapsed() / 1e9, progress.secondsPerByte()};
    QObject::disconnect(finished);
    const QString message = m_window->findChild<QLabel *>(QStringLiteral("Label1"))->text();
    if (message != expected)
        qFatal("%s ended with \"%s\", not \"%s\"", button, qPrintable(message), qPrintable(expected));
    return result;
}

void WindowBench::idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
