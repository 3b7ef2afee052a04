#include "cli/inputfiles.h"

#include "loading/fileimage.h"
#include "loading/bootimage.h"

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
    StepFailure failure;
    if (BootImage(request.cpu, request.bootImageFolder, request.bootImage).read(&failure).isEmpty())
        return problem(ExitStatus::FileProblem, failure.description);
    return {};
}

} // namespace InputFiles
