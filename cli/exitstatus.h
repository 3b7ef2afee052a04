#pragma once

#include <QList>
#include <QString>

// The exit status of varnel-load. Scripts test these numbers: they never
// change meaning. The table below is the one place that says what each one
// means; --help prints it, and the manual page and the README copy it.
enum class ExitStatus {
    Success = 0,      // every step asked for, on every port, completed
    VerifyFailed = 1, // a Send or Verify got an answer other than the byte sent (a refused record too)
    Usage = 2,        // bad command line, settings, input file or a setting the device refuses: nothing was sent
    FileProblem = 3,  // the file or the boot image is missing or cannot be read
    LineFailure = 4,  // a port could not be opened, the line failed, or the board did not answer in time
    Cancelled = 5,    // Ctrl+C or SIGTERM stopped the load
};

struct ExitStatusMeaning
{
    ExitStatus status;
    const char *meaning;
};

inline const QList<ExitStatusMeaning> &exitStatusTable()
{
    static const QList<ExitStatusMeaning> table = {
        {ExitStatus::Success, "every step asked for succeeded on every port"},
        {ExitStatus::VerifyFailed, "Send Failed or Verify Failed: the board answered a byte differently, or "
                                   "refused a record (\"?\")"},
        {ExitStatus::Usage, "usage: a bad option, port, file, or a setting the device refuses; nothing was sent"},
        {ExitStatus::FileProblem, "the file or the boot image is missing or cannot be read"},
        {ExitStatus::LineFailure, "a port could not be opened or is in use, the line failed, or the board "
                                  "did not answer within --timeout"},
        {ExitStatus::Cancelled, "cancelled by Ctrl+C or SIGTERM"},
    };
    return table;
}

// With several ports, the status of the load is the most serious one of any
// port, in this order: Cancelled, Usage, LineFailure, FileProblem, VerifyFailed.
inline int severity(ExitStatus status)
{
    switch (status) {
    case ExitStatus::Success: return 0;
    case ExitStatus::VerifyFailed: return 1;
    case ExitStatus::FileProblem: return 2;
    case ExitStatus::LineFailure: return 3;
    case ExitStatus::Usage: return 4;
    case ExitStatus::Cancelled: return 5;
    }
    return 0;
}

inline ExitStatus worse(ExitStatus a, ExitStatus b)
{
    return severity(b) > severity(a) ? b : a;
}

// Added to the status when standard output could not take everything the
// load printed (closed or full): the loads still ran to their end, and
// standard error says so. A script sees 8 + the load's own status (8 to 13),
// so the board's result is never lost with the output.
constexpr int OutputLostFlag = 8;
