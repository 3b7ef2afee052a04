#pragma once

#include <cstdint>

// While it lives, the calling thread works with the rights of an ordinary
// user even when the tests run as root: file permissions apply to it and an
// exclusively held terminal stays closed to it. It does so by taking the
// overriding capabilities out of the thread's effective set (they stay
// permitted and come back when it ends). For a process without them it
// changes nothing.
//
// Capabilities belong to one thread: only file and device operations made on
// the thread that made the object are affected.
class OrdinaryRights
{
public:
    OrdinaryRights();
    ~OrdinaryRights();
    OrdinaryRights(const OrdinaryRights &) = delete;
    OrdinaryRights &operator=(const OrdinaryRights &) = delete;

    // Whether permission bits now bind this thread (false when the
    // capabilities could not be dropped).
    bool inForce() const { return m_inForce; }

private:
    std::uint32_t m_saved[2] = {0, 0};
    bool m_changed = false;
    bool m_inForce = false;
};
