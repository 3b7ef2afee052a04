#include "cli/inputfiles.h"

#include "loading/fileimage.h"
#include "loading/initialisation.h"

#include <QDir>
#include <QFileInfo>

namespace InputFiles {

namespace {

Problem problem(ExitStatus status, const QString &message)
{
    return Problem {status, message};
}

} // namespace

Problem checkProgramFile(const QString &path)
{
    const QFileInfo info(path);
    const QString shown = QDir::toNativeSeparators(info.absoluteFilePath());
    if (!info.exists())
        return problem(ExitStatus::FileProblem, QStringLiteral("Cannot read \"%1\": no such file.").arg(shown));
    if (info.isDir())
        return problem(ExitStatus::Usage, QStringLiteral("\"%1\" is a directory, not a file to send.").arg(shown));
    if (!info.isFile())
        return problem(ExitStatus::Usage,
                       QStringLiteral("\"%1\" is not a regular file (a device or a pipe).").arg(shown));
    if (info.size() == 0)
        return problem(ExitStatus::Usage, QStringLiteral("\"%1\" is empty: there is nothing to send.").arg(shown));
    if (info.size() > FileImage::MaxSize)
        return problem(ExitStatus::Usage,
                       QStringLiteral("\"%1\" holds %2 bytes, more than the %3 bytes a target image may have.")
                           .arg(shown)
                           .arg(info.size())
                           .arg(FileImage::MaxSize));
    QString error;
    if (FileImage::read(path, &error).isEmpty())
        return problem(ExitStatus::FileProblem, error);
    return {};
}

Problem checkBootImage(const LoadRequest &request)
{
    const QFileInfo given(request.bootImage);
    const QString name = request.bootImage.isEmpty() ? Initialisation::imageFor(request.cpu) : given.fileName();
    const QString folder = request.bootImage.isEmpty() ? request.bootImageFolder : given.absolutePath();
    if (name.isEmpty())
        return problem(ExitStatus::FileProblem,
                       QStringLiteral("There is no boot image for the CPU \"%1\" (its boot ROM takes no loader of "
                                      "ours). Choose another CPU.").arg(request.cpu));
    const QString path = QDir(folder).filePath(name);
    QString error;
    if (FileImage::read(path, &error).isEmpty())
        return problem(ExitStatus::FileProblem,
                       QStringLiteral("The boot image %1 was looked for in %2.\n%3\n"
                                      "The program's own boot images are in %4/: copy %1 from there, or name "
                                      "one with --boot-image.")
                           .arg(name, QDir::toNativeSeparators(folder), error, QStringLiteral(VARNEL_IMAGE_DIR)));
    return {};
}

bool isReadable(const QString &path)
{
    return !FileImage::read(path, nullptr).isEmpty();
}

} // namespace InputFiles
