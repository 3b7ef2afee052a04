#include "loading/bootstrap.h"

#include "app/messageboxes.h"
#include "app/varnelglob.h"
#include "loading/fileimage.h"
#include "loading/inputdiscarder.h"
#include "loading/loadercontext.h"
#include "loading/progressmeter.h"
#include "mainwin/windowstate.h"
#include "serial/commcontrol.h"
#include "serial/varnelport.h"
#include "settings/lineselection.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

Bootstrap::Bootstrap(LoaderContext &context)
    : m_context(context)
{
}

QString Bootstrap::imageFor(const QString &cpu)
{
    if (cpu == QLatin1String("HC11A1") || cpu == QLatin1String("HC11E9"))
        return QStringLiteral("VarnelE9.bin");
    if (cpu == QLatin1String("HC11F1"))
        return QStringLiteral("VarnelF1.bin");
    return {};
}

void Bootstrap::run()
{
    LoaderContext &c = m_context;
    c.setBusy(true);
    c.cmdExit->setEnabled(false);
    c.Label1->setText(QStringLiteral("Initalising, Please Wait"));

    varnelglob.SavedSpeed = c.selection.speed();
    c.selection.setSpeed(QString::fromLatin1(BootSpeed));

    // The image is looked up in the program's working directory, wherever
    // the browser is.
    const QString imageName = imageFor(varnelglob.CpuType);
    QString error;
    QByteArray image;
    if (imageName.isEmpty())
        error = QStringLiteral("There is no boot image for the CPU \"%1\". Choose another CPU in the settings.")
                    .arg(varnelglob.CpuType);
    else
        image = FileImage::read(QDir::current().filePath(imageName), &error);
    if (!error.isEmpty())
        error = QStringLiteral("The boot image %1 was looked for in %2.\n%3")
                    .arg(imageName.isEmpty() ? QStringLiteral("(none)") : imageName,
                         QDir::toNativeSeparators(QDir::currentPath()), error);

    bool sent = false;
    if (!image.isEmpty()) {
        if (const CommResult applied = c.port.ApplyLineSettings(); !applied)
            MessageBoxes::warning(applied.description());
        else if (c.port.OpenPort()) {
            c.port.ShowStatus();
            sent = stream(image);
        }
    } else {
        MessageBoxes::warning(error);
    }

    c.ProgressBar1->setValue(c.ProgressBar1->minimum());
    c.setBusy(false);
    c.cmdExit->setEnabled(true);

    // The port drains the image at 1200 baud before the speed changes back.
    c.selection.setSpeed(varnelglob.SavedSpeed);
    if (const CommResult applied = c.port.ApplyLineSettings(); !applied && sent)
        MessageBoxes::warning(applied.description());
    c.port.ClosePort();
    c.port.ShowStatus();

    c.Inithc11->setEnabled(true);
    c.Label1->setText(sent ? QStringLiteral("Initalisation complete") : QStringLiteral("Initalisation failed"));
    InputDiscarder::dropPendingInput();
}

bool Bootstrap::stream(const QByteArray &image)
{
    LoaderContext &c = m_context;
    ProgressMeter progress(c.ProgressBar1, image.size());
    c.state.TransferActive = true;
    for (qsizetype i = 1; i <= image.size(); ++i) {
        progress.show(i);
        if (const CommResult sent = c.comm.output(image.mid(i - 1, 1)); !sent) {
            MessageBoxes::warning(sent.description());
            return false;
        }
    }
    return true;
}
