#pragma once

#include "loading/stepfailure.h"

#include <QByteArray>
#include <QString>

// Finds and reads the boot image a job streams: the file the job names, or
// the image of its CPU variant looked up in the boot image folder (the
// program's working directory, wherever the browser is). The one lookup:
// Initialise uses it, and the command line checks the image with it before
// anything goes on the line.
class BootImage
{
public:
    // `given`: a file to send instead of the CPU's, "" for the lookup.
    BootImage(const QString &cpu, const QString &folder, const QString &given);

    QString path() const;

    // The image's bytes; or an empty array and the failure (NoBootImage or
    // Unreadable) with a description saying where it was looked for.
    QByteArray read(StepFailure *failure) const;

private:
    QString m_cpu;
    QString m_name;   // the file's name, "" when the CPU has none
    QString m_folder;
    bool m_given = false;
};
