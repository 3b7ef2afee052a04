// The program as it starts (the same steps as app/main.cpp), reporting its
// first paint. With "--send BYTES" it then sends a file of that size to a
// simulated target through the real window and reports its peak memory.
#include "firstpaint.h"

#include "app/appicon.h"
#include "browser/filelist.h"
#include "mainwin/designfont.h"
#include "mainwin/mainwindow.h"
#include "tools/hc11sim/target.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Varnel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("varnel"));

    const QStringList args = QApplication::arguments();
    const qsizetype sendBytes = args.size() > 2 && args.at(1) == QLatin1String("--send") ? args.at(2).toLongLong() : 0;
    std::unique_ptr<hc11sim::Target> target;
    if (sendBytes > 0) {
        hc11sim::Options options;
        options.startInLoader = true;
        target = std::make_unique<hc11sim::Target>(options);
        std::string error;
        if (!target->start(&error))
            qFatal("hc11sim: %s", error.c_str());
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Varnel"))
            .setValue(QStringLiteral("Ports/Com1"), QString::fromStdString(target->devicePath()));
        QFile file(QStringLiteral("prog.hex"));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write prog.hex in %s", qPrintable(QDir::currentPath()));
        file.write(QByteArray(sendBytes, 'S'));
    }

    QApplication::setWindowIcon(AppIcon::icon());
    DesignFont::install();
    MainWindow window;
    auto *probe = new FirstPaint(&window); // owned by the window
    QObject::connect(probe, &FirstPaint::painted, &app, [&] {
        if (sendBytes > 0) {
            auto *files = window.findChild<FileList *>(QStringLiteral("filList"));
            files->findItems(QStringLiteral("prog.hex"), Qt::MatchExactly).value(0)->setSelected(true);
            // The send runs on the line thread; its end comes as a report.
            QObject::connect(&window.engine(), &TransferEngine::jobFinished, &app, [&] {
                const QString message = window.findChild<QLabel *>(QStringLiteral("Label1"))->text();
                if (message != QLatin1String("Send Complete"))
                    qFatal("send ended with \"%s\"", qPrintable(message));
                std::printf("peak-kb %ld\n", FirstPaint::peakKiB());
                QApplication::quit();
            }, Qt::QueuedConnection);
            window.findChild<QPushButton *>(QStringLiteral("Send2hc11"))->click();
            return;
        }
        std::printf("peak-kb %ld\n", FirstPaint::peakKiB());
        QApplication::quit();
    });
    window.show();
    return QApplication::exec();
}
