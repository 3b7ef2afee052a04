#include "loading/initialisation.h"

#include "loading/bootromspeed.h"
#include "loading/fileimage.h"
#include "loading/linesession.h"
#include "loading/stepcontext.h"
#include "serial/serialline.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <limits>

Initialisation::Initialisation(StepContext &context, const Job &job)
    : m_context(context)
    , m_job(job)
{
    m_report.step = Step::Initialise;
}

QString Initialisation::imageFor(const QString &cpu)
{
    if (cpu == QLatin1String("HC11A1") || cpu == QLatin1String("HC11E9"))
        return QStringLiteral("VarnelE9.bin");
    if (cpu == QLatin1String("HC11F1"))
        return QStringLiteral("VarnelF1.bin");
    return {};
}

qsizetype Initialisation::bootRamFor(const QString &cpu)
{
    if (cpu == QLatin1String("HC11A0") || cpu == QLatin1String("HC11A1"))
        return 256;
    if (cpu == QLatin1String("HC11E9"))
        return 512;
    if (cpu == QLatin1String("HC11F1"))
        return 1024;
    return std::numeric_limits<qsizetype>::max();
}

QByteArray Initialisation::readImage()
{
    // The image is looked up in the folder the job names (the program's
    // working directory), wherever the browser is.
    const QFileInfo given(m_job.bootImage);
    const QString imageName = m_job.bootImage.isEmpty() ? imageFor(m_job.cpu) : given.fileName();
    const QString folder = m_job.bootImage.isEmpty() ? m_job.bootImageFolder : given.absolutePath();
    QString error;
    QByteArray image;
    if (imageName.isEmpty())
        error = QStringLiteral("There is no boot image for the CPU \"%1\". Choose another CPU in the settings.")
                    .arg(m_job.cpu);
    else
        image = FileImage::read(QDir(folder).filePath(imageName), &error);
    if (!error.isEmpty()) {
        QString warning = QStringLiteral("The boot image %1 was looked for in %2.\n%3")
                              .arg(imageName.isEmpty() ? QStringLiteral("(none)") : imageName,
                                   QDir::toNativeSeparators(folder), error);
        // The lookup stays in the working directory; the user is told where
        // the images that come with the program are.
        if (!imageName.isEmpty() && m_job.bootImage.isEmpty())
            warning += QStringLiteral("\nThe program's own boot images are in %1: copy %2 from there.")
                           .arg(QStringLiteral(VARNEL_IMAGE_DIR), imageName);
        m_context.warn(warning);
    }
    return image;
}

StepReport Initialisation::run()
{
    QElapsedTimer clock;
    clock.start();
    LineSettings bootLine = m_job.line;
    bootLine.speed = m_job.bootSpeed;

    bool complete = false;
    if (QByteArray image = readImage(); !image.isEmpty() && chooseSpeed(image)) {
        m_report.total = image.size();
        LineSession session(m_context, m_job, bootLine);
        if (session.isOpen()) {
            const Streamed streamed = stream(image);
            if (streamed == Streamed::LineLost)
                session.reportLostLine();
            // The last bytes of the image leave at the boot speed before
            // the speed changes back: setLineSettings drains first.
            if (streamed != Streamed::LineLost && streamed != Streamed::Ending) {
                if (const CommResult restored = m_context.line().setLineSettings(
                        m_job.line, [this] { return m_context.ending(); });
                    !restored)
                    m_context.warn(restored.description());
            }
            const bool closed = session.close();
            if (const QString problem = echoProblem(streamed, image); !problem.isEmpty())
                m_context.warn(problem);
            complete = closed && streamed == Streamed::Echoed;
            if (complete)
                settle();
        }
    }
    m_report.outcome = complete ? Outcome::Complete : m_context.ending() ? Outcome::Cancelled : Outcome::Failed;
    m_report.message = complete ? QStringLiteral("Initalisation complete") : QStringLiteral("Initalisation failed");
    m_report.elapsedMs = clock.elapsed();
    return m_report;
}

bool Initialisation::chooseSpeed(QByteArray &image)
{
    const std::optional<char> sync = BootRomSpeed::syncFor(m_job.cpu, m_job.bootSpeed);
    if (!sync) {
        QStringList known;
        for (const qint32 speed : BootRomSpeed::speedsFor(m_job.cpu))
            known << QString::number(speed);
        m_context.warn(QStringLiteral("The boot ROM of the %1 does not download at %2 baud; it knows %3 baud.")
                           .arg(m_job.cpu)
                           .arg(m_job.bootSpeed)
                           .arg(known.join(QStringLiteral(", "))));
        return false;
    }
    // The image's first character is the boot ROM's sign for the speed.
    image[0] = *sync;
    return true;
}

void Initialisation::settle()
{
    QElapsedTimer clock;
    clock.start();
    while (!clock.hasExpired(BootSettleMs) && !m_context.ending())
        QThread::msleep(10);
}

Initialisation::Streamed Initialisation::stream(const QByteArray &image)
{
    SerialLine &line = m_context.line();
    line.setPacing(SerialLine::Pacing::Stream);
    const qsizetype n = image.size();
    // The leading $FF is not echoed, nor what the RAM has no room for.
    const qsizetype owed = qMin(n - 1, bootRamFor(m_job.cpu));
    QElapsedTimer sinceAnswer;    // since the last echo, or the start
    sinceAnswer.start();

    qsizetype written = 0;
    while (written < n || m_echoes.size() < owed) {
        if (m_context.ending())
            return Streamed::Ending;
        if (written < n) {
            const qsizetype taken = line.writeSome(image.constData() + written, n - written);
            if (taken < 0)
                return Streamed::LineLost;
            written += taken;
            m_report.bytes = written;
        }
        for (char c = 0; m_echoes.size() < owed;) {
            const SerialLine::Read got = line.read(&c);
            if (got == SerialLine::Read::Failed)
                return Streamed::LineLost;
            if (got == SerialLine::Read::Nothing)
                break;
            if (m_firstWrongEcho < 0 && c != image.at(m_echoes.size() + 1))
                m_firstWrongEcho = m_echoes.size();
            m_echoes.append(c);
            sinceAnswer.start();
            // The bar follows the board's echoes, the bytes it has stored:
            // the driver takes the whole image long before the wire has
            // carried it.
            m_context.progress(m_echoes.size() + 1, n);
        }
        if (m_echoes.size() >= owed && written == n)
            break;
        // Bytes still to write keep the wait short; the line's own pace sets
        // how soon the driver has room again.
        if (written == n && sinceAnswer.hasExpired(EchoSilenceMs))
            return m_echoes.isEmpty() ? Streamed::Silent : Streamed::Garbled;
        line.waitReady(written < n ? SerialLine::Ready::ReadOrWrite : SerialLine::Ready::Read, SerialLine::ReadSliceMs);
    }
    return m_firstWrongEcho < 0 ? Streamed::Echoed : Streamed::Garbled;
}

QString Initialisation::echoProblem(Streamed streamed, const QByteArray &image) const
{
    const QString checks = QStringLiteral(
        "Check that the board has power, that it was reset into bootstrap mode (MODA and MODB low), and that "
        "%1 (%2) is the port its cable is plugged into.")
                               .arg(m_job.portLabel, m_job.device);
    const qsizetype owed = qMin(image.size() - 1, bootRamFor(m_job.cpu));
    switch (streamed) {
    case Streamed::Silent:
        return QStringLiteral("The board did not answer the boot image. %1").arg(checks);
    case Streamed::Garbled:
        if (m_firstWrongEcho >= 0)
            return QStringLiteral("The board echoed the boot image wrongly: byte %1 came back as $%2 instead of $%3. %4")
                .arg(m_firstWrongEcho + 2)
                .arg(quint8(m_echoes.at(m_firstWrongEcho)), 2, 16, QLatin1Char('0'))
                .arg(quint8(image.at(m_firstWrongEcho + 1)), 2, 16, QLatin1Char('0'))
                .arg(checks);
        return QStringLiteral("The board stopped answering the boot image after %1 of its %2 bytes. %3")
            .arg(m_echoes.size())
            .arg(owed)
            .arg(checks);
    case Streamed::Echoed:
    case Streamed::LineLost:
    case Streamed::Ending:
        break;
    }
    return {};
}
