#include "tests/support/loaderfixture.h"

#include "browser/filelist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

LoaderFixture::LoaderFixture(hc11sim::Options target)
    : m_target(std::make_unique<hc11sim::Target>(target))
{
    m_home.enter();
    std::string error;
    if (!m_target->start(&error))
        qFatal("cannot start the simulated target: %s", error.c_str());
    m_home.mapPort(1, QString::fromStdString(m_target->devicePath()));
}

LoaderFixture::~LoaderFixture()
{
    m_window.reset();
    m_target.reset();
}

QString LoaderFixture::writeFile(const QString &name, const QByteArray &bytes) const
{
    const QString path = QDir(m_home.path()).filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

MainWindow &LoaderFixture::start()
{
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    return *m_window;
}

void LoaderFixture::select(const QString &name)
{
    auto *files = m_window->findChild<FileList *>(QStringLiteral("filList"));
    files->setPattern(QStringLiteral("*.*"));
    const QList<QListWidgetItem *> items = files->findItems(name, Qt::MatchExactly);
    if (items.isEmpty())
        qFatal("%s is not listed", qPrintable(name));
    files->setCurrentItem(items.first());
    items.first()->setSelected(true);
}

QPushButton *LoaderFixture::button(const char *name) const
{
    auto *found = m_window->findChild<QPushButton *>(QLatin1String(name));
    if (!found)
        qFatal("no button %s", name);
    return found;
}

void LoaderFixture::click(const char *name)
{
    QTest::mouseClick(button(name), Qt::LeftButton);
    if (!waitIdle())
        qFatal("the job started by %s did not end", name);
}

bool LoaderFixture::waitIdle()
{
    // A hang detector, not a speed check: the jobs of these tests take
    // seconds at most.
    return QTest::qWaitFor([this] { return !m_window->engine().isBusy(); }, 120'000);
}

void LoaderFixture::cancelWhen(std::function<bool()> condition)
{
    auto *timer = new QTimer(m_window.get());
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer, condition = std::move(condition)] {
        if (!condition())
            return;
        timer->stop();
        timer->deleteLater();
        QTest::mouseClick(button("cmdExit"), Qt::LeftButton);
    });
    timer->start();
}

bool LoaderFixture::replug()
{
    std::string error;
    if (!m_target->reconnect(&error))
        return false;
    m_home.mapPort(1, QString::fromStdString(m_target->devicePath()));
    return true;
}

QString LoaderFixture::message() const
{
    return m_window->findChild<QLabel *>(QStringLiteral("Label1"))->text();
}

QByteArray LoaderFixture::received(hc11sim::Phase phase) const
{
    return receivedIn(*m_target, phase);
}

QByteArray LoaderFixture::receivedAll() const
{
    QByteArray bytes;
    for (const hc11sim::ReceivedByte &b : m_target->received())
        bytes.append(char(b.value));
    return bytes;
}

QByteArray LoaderFixture::bootImage() const
{
    return toBytes(m_target->bootImage());
}

QByteArray LoaderFixture::memory() const
{
    return toBytes(m_target->memory());
}
