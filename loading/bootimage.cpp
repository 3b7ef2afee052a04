#include "loading/bootimage.h"

#include "loading/cpumodel.h"
#include "loading/fileimage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// The folder the installed program's images sit in, found from the
// program's own folder (/usr/bin/../share/varnel for the package); a program
// that was never installed names the folder its build put them in.
QString installedImageFolder()
{
    const QString installed =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/" VARNEL_IMAGE_RELDIR));
    return QDir(installed).exists() ? installed : QStringLiteral(VARNEL_BUILT_IMAGE_DIR);
}

} // namespace

BootImage::BootImage(const QString &cpu, const QString &folder, const QString &given)
    : m_cpu(cpu)
    , m_given(!given.isEmpty())
{
    if (m_given) {
        const QFileInfo file(given);
        m_name = file.fileName();
        m_folder = file.absolutePath();
    } else {
        const CpuModel *model = CpuModel::find(cpu);
        m_name = model ? model->bootImage : QString();
        m_folder = folder;
    }
}

QString BootImage::path() const
{
    return m_name.isEmpty() ? QString() : QDir(m_folder).filePath(m_name);
}

QByteArray BootImage::read(StepFailure *failure) const
{
    const auto fail = [&](StepFailure::Kind kind, const QString &description) {
        if (failure) {
            *failure = StepFailure {};
            failure->kind = kind;
            failure->file = path();
            failure->description = description;
        }
        return QByteArray();
    };
    if (m_name.isEmpty())
        return fail(StepFailure::Kind::NoBootImage,
                    QStringLiteral("There is no boot image for the CPU \"%1\". Choose another CPU in the settings.")
                        .arg(m_cpu));
    QString error;
    QByteArray image = FileImage::read(path(), &error);
    if (image.isEmpty()) {
        QString description = QStringLiteral("The boot image %1 was looked for in %2.\n%3")
                                  .arg(m_name, QDir::toNativeSeparators(m_folder), error);
        // The lookup stays in the working directory; the user is told where
        // the images that come with the program are.
        if (!m_given)
            description += QStringLiteral("\nThe program's own boot images are in %1: copy %2 from there.")
                               .arg(installedImageFolder(), m_name);
        return fail(StepFailure::Kind::Unreadable, description);
    }
    return image;
}
