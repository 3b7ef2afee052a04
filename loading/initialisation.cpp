#include "loading/initialisation.h"

#include "loading/bootimage.h"
#include "loading/bootromspeed.h"
#include "loading/cpumodel.h"
#include "loading/linesession.h"
#include "loading/stepcontext.h"
#include "serial/serialline.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QThread>

Initialisation::Initialisation(StepContext &context, const Job &job)
    : m_context(context)
    , m_job(job)
{
    m_report.step = Step::Initialise;
}

qsizetype Initialisation::owedFor(qsizetype n) const
{
    // The leading $FF is not echoed, nor what the RAM has no room for.
    const CpuModel *model = CpuModel::find(m_job.cpu);
    return model ? qMin(n - 1, model->bootRam) : n - 1;
}

StepReport Initialisation::run()
{
    QElapsedTimer clock;
    clock.start();
    const bool complete = initialise();
    m_report.outcome = complete ? Outcome::Complete : m_context.ending() ? Outcome::Cancelled : Outcome::Failed;
    m_report.message = complete ? QStringLiteral("Initalisation complete") : QStringLiteral("Initalisation failed");
    if (m_report.outcome != Outcome::Failed)
        m_report.failure = {};
    m_report.elapsedMs = clock.elapsed();
    return m_report;
}

bool Initialisation::initialise()
{
    QByteArray image = BootImage(m_job.cpu, m_job.bootImageFolder, m_job.bootImage).read(&m_report.failure);
    if (image.isEmpty() || !chooseSpeed(image))
        return false;
    m_report.total = image.size();
    LineSettings bootLine = m_job.line;
    bootLine.speed = m_job.bootSpeed;
    LineSession session(m_context, m_job, bootLine);
    if (!session.isOpen()) {
        m_report.failure = session.failure();
        return false;
    }
    const Streamed streamed = stream(image);
    if (streamed == Streamed::LineLost) {
        m_report.failure = session.lostLine();
        return false;
    }
    if (streamed == Streamed::Ending)
        return false;
    if (streamed != Streamed::Echoed) {
        // The rest of the image would only go astray.
        session.abandon();
        m_report.failure = echoProblem(streamed, image);
        return false;
    }
    // The last bytes of the image leave at the boot speed before the speed
    // changes back: setLineSettings drains first.
    if (const CommResult restored = m_context.line().setLineSettings(m_job.line, [this] { return m_context.ending(); });
        !restored)
        m_context.warn(restored.description());
    if (!session.close()) {
        m_report.failure = session.failure();
        return false;
    }
    settle();
    return true;
}

bool Initialisation::chooseSpeed(QByteArray &image)
{
    // At the standard speed the image goes out exactly as its file holds it.
    if (m_job.bootSpeed == BootRomSpeed::Standard)
        return true;
    const std::optional<char> sync = BootRomSpeed::syncFor(m_job.cpu, m_job.bootSpeed);
    if (!sync) {
        QStringList known;
        for (const qint32 speed : BootRomSpeed::speedsFor(m_job.cpu))
            known << QString::number(speed);
        m_report.failure.kind = StepFailure::Kind::NoBootImage;
        m_report.failure.description = QStringLiteral("The boot ROM of the %1 does not download at %2 baud; it "
                                                      "knows %3 baud.")
                                           .arg(m_job.cpu)
                                           .arg(m_job.bootSpeed)
                                           .arg(known.join(QStringLiteral(", ")));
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
    const qsizetype owed = owedFor(n);
    QElapsedTimer sinceAnswer; // since the last echo, or the start
    sinceAnswer.start();

    qsizetype written = 0;
    while (written < n || m_echoes.size() < owed) {
        if (m_context.ending())
            return Streamed::Ending;
        // The image runs at most EchoLead bytes ahead of the echoes (the
        // same half second at a faster boot speed); what the RAM has no
        // room for follows once every echo came.
        const qsizetype lead = EchoLead * m_job.bootSpeed / BootSpeed;
        const auto allowed = [&] { return m_echoes.size() < owed ? qMin(n, 1 + m_echoes.size() + lead) : n; };
        if (written < allowed()) {
            const qsizetype taken = line.writeSome(image.constData() + written, allowed() - written);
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
            if (c != image.at(m_echoes.size() + 1)) {
                m_firstWrongEcho = m_echoes.size();
                m_echoes.append(c);
                return Streamed::Garbled;
            }
            m_echoes.append(c);
            sinceAnswer.start();
            // The bar follows the board's echoes, the bytes it has stored.
            m_context.progress(m_echoes.size() + 1, n);
        }
        if (m_echoes.size() >= owed && written == n)
            break;
        if (m_echoes.size() < owed && sinceAnswer.hasExpired(EchoSilenceMs))
            return m_echoes.isEmpty() ? Streamed::Silent : Streamed::Garbled;
        // Echoes just taken let more of the image go: the wait then ends as
        // soon as the driver has room, so the line never pauses.
        line.waitReady(written < allowed() ? SerialLine::Ready::ReadOrWrite : SerialLine::Ready::Read,
                       SerialLine::ReadSliceMs);
    }
    return Streamed::Echoed;
}

StepFailure Initialisation::echoProblem(Streamed streamed, const QByteArray &image) const
{
    const QString checks = QStringLiteral(
        "Check that the board has power, that it was reset into bootstrap mode (MODA and MODB low), and that "
        "%1 (%2) is the port its cable is plugged into.")
                               .arg(m_job.portLabel, m_job.device);
    const QString file = BootImage(m_job.cpu, m_job.bootImageFolder, m_job.bootImage).path();
    if (streamed == Streamed::Silent) {
        StepFailure silent = StepFailure::at(StepFailure::Kind::BootSilent, file, image, 1);
        silent.line = silent.column = 0; // a binary image has no lines
        silent.description = QStringLiteral("The board did not answer the boot image. %1").arg(checks);
        return silent;
    }
    if (m_firstWrongEcho >= 0) {
        // The first image byte, $FF, is not echoed: echo k answers byte k + 1.
        StepFailure wrong = StepFailure::at(StepFailure::Kind::BootWrongEcho, file, image, m_firstWrongEcho + 1);
        wrong.line = wrong.column = 0;
        wrong.answer = quint8(m_echoes.at(m_firstWrongEcho));
        wrong.description = QStringLiteral("The board echoed the boot image wrongly: byte %1 came back as $%2 "
                                           "instead of $%3. %4")
                                .arg(m_firstWrongEcho + 2)
                                .arg(wrong.answer, 2, 16, QLatin1Char('0'))
                                .arg(wrong.sent, 2, 16, QLatin1Char('0'))
                                .arg(checks);
        return wrong;
    }
    StepFailure stopped = StepFailure::at(StepFailure::Kind::BootStopped, file, image, m_echoes.size() + 1);
    stopped.line = stopped.column = 0;
    stopped.description = QStringLiteral("The board stopped answering the boot image after %1 of its %2 bytes. %3")
                              .arg(m_echoes.size())
                              .arg(owedFor(image.size()))
                              .arg(checks);
    // A boot ROM stores (and echoes) as much as its RAM holds, then starts
    // it: a board that took exactly the RAM of another variant is likely
    // that variant, sent the image of a bigger one.
    QStringList variants;
    for (const CpuModel &model : CpuModel::all())
        if (model.bootRam == m_echoes.size() && model.name != m_job.cpu)
            variants << model.name;
    if (!variants.isEmpty())
        stopped.description =
            QStringLiteral("The board took %1 bytes of the %2-byte boot image and answered no more: exactly the "
                           "RAM of an %3. Is the CPU in the settings (%4) the board's? If the board is an %3, "
                           "choose that CPU and initialise again.")
                .arg(m_echoes.size())
                .arg(image.size())
                .arg(variants.join(QStringLiteral(" or ")), m_job.cpu);
    return stopped;
}
