#include "tools/hc11sim/pty.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace hc11sim {

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

int UniqueFd::release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

namespace {

void setError(std::string *error, const std::string &what, int err)
{
    if (error)
        *error = what + ": " + std::strerror(err);
}

std::optional<Pty> openOnePty(std::string *error)
{
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.valid()) {
        setError(error, "posix_openpt", errno);
        return std::nullopt;
    }
    if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
        setError(error, "grantpt/unlockpt", errno);
        return std::nullopt;
    }
    char name[128];
    if (::ptsname_r(master.get(), name, sizeof name) != 0) {
        setError(error, "ptsname", errno);
        return std::nullopt;
    }
    const int flags = ::fcntl(master.get(), F_GETFL);
    if (flags < 0 || ::fcntl(master.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        setError(error, "fcntl O_NONBLOCK", errno);
        return std::nullopt;
    }
    // Termios requests on a Linux pty master act on the line, i.e. the
    // slave's settings (the master side itself is raw from the start).
    termios settings {};
    if (::tcgetattr(master.get(), &settings) != 0) {
        setError(error, "tcgetattr", errno);
        return std::nullopt;
    }
    ::cfmakeraw(&settings);
    ::cfsetspeed(&settings, B9600);
    if (::tcsetattr(master.get(), TCSANOW, &settings) != 0) {
        setError(error, "tcsetattr", errno);
        return std::nullopt;
    }
    return Pty{std::move(master), name};
}

}  // namespace

std::optional<Pty> openPty(std::string *error, const std::string &avoidPath)
{
    // The kernel may hand out the number just freed; keep the refused ones
    // open until a different one comes.
    std::vector<Pty> refused;
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::optional<Pty> pty = openOnePty(error);
        if (!pty || avoidPath.empty() || pty->slavePath != avoidPath)
            return pty;
        refused.push_back(std::move(*pty));
    }
    if (error)
        *error = "could not get a pseudo-terminal other than " + avoidPath;
    return std::nullopt;
}

bool placeLink(const std::string &linkPath, const std::string &target, std::string *error)
{
    static std::atomic<unsigned> counter {0};
    const std::string temporary = linkPath + ".tmp-" + std::to_string(::getpid()) + "-"
        + std::to_string(counter++);
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0) {
        setError(error, "symlink " + temporary, errno);
        return false;
    }
    if (::rename(temporary.c_str(), linkPath.c_str()) != 0) {
        setError(error, "rename to " + linkPath, errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

void removeLink(const std::string &linkPath, const std::string &target)
{
    char buffer[4096];
    const ssize_t n = ::readlink(linkPath.c_str(), buffer, sizeof buffer);
    if (n > 0 && std::string(buffer, static_cast<std::size_t>(n)) == target)
        ::unlink(linkPath.c_str());
}

}  // namespace hc11sim
