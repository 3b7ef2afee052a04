// Opening the pseudo-terminal that stands in for the serial line, and the
// symbolic link that names it.
#pragma once

#include <optional>
#include <string>

namespace hc11sim {

// Owns a file descriptor; closes it when destroyed.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept;
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

struct Pty {
    UniqueFd master;        // nonblocking, raw
    std::string slavePath;  // what the host opens, e.g. /dev/pts/3
};

// Opens a new pseudo-terminal: master O_RDWR|O_NOCTTY|O_CLOEXEC, nonblocking;
// the line (slave side) raw at 9600 baud. The slave is not kept open, so the
// host can take it exclusively (TIOCEXCL). If `avoidPath` is given the new
// slave path differs from it.
std::optional<Pty> openPty(std::string *error, const std::string &avoidPath = {});

// Makes `linkPath` a symbolic link to `target`, atomically (a link under a
// temporary name, then rename()).
bool placeLink(const std::string &linkPath, const std::string &target, std::string *error);

// Removes `linkPath` if it is a symbolic link pointing to `target`.
void removeLink(const std::string &linkPath, const std::string &target);

}  // namespace hc11sim
