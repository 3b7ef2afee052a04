#pragma once

#include "cli/exitstatus.h"
#include "cli/loadrequest.h"

#include <QString>

// Checks, before anything goes on the line, the files a load needs: the
// program file and the boot image. The engine reads them again when their
// step runs; a check here lets a script tell a bad file (usage), a missing
// or unreadable one and a line failure apart by the exit status; a step that
// fails later says why in its report.
namespace InputFiles {

struct Problem
{
    ExitStatus status = ExitStatus::Success; // Success when there is none
    QString message;

    explicit operator bool() const { return status != ExitStatus::Success; }
};

// The file to send and verify. Missing or unreadable: FileProblem; there
// but no program file (a directory, a device, empty, larger than a target
// image may be): Usage.
Problem checkProgramFile(const QString &path);

// The boot image the request names, or the one for its CPU in its folder:
// every problem is a FileProblem.
Problem checkBootImage(const LoadRequest &request);

} // namespace InputFiles
