#pragma once

// The exit status of varnel-load, as documented in its --help and manual page.
// Scripts test these numbers: they never change meaning.
enum class ExitStatus {
    Success = 0,      // every step asked for, on every port, completed
    VerifyFailed = 1, // a Verify found a byte the target answered differently
    Usage = 2,        // bad command line, settings or input file: nothing was sent
    FileProblem = 3,  // the file or the boot image is missing or cannot be read
    LineFailure = 4,  // a port could not be opened, the line failed or the board did not answer
    Cancelled = 5,    // Ctrl+C (or SIGTERM) stopped the load
};

// With several ports, the status of the load is the most serious one of any
// port, in this order: Cancelled, LineFailure, FileProblem, VerifyFailed.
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
