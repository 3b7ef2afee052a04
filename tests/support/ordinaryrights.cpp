#include "tests/support/ordinaryrights.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Reading and writing files whatever their mode, ignoring ownership, and
// opening a terminal another handle holds exclusively (TIOCEXCL).
constexpr int Overrides[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_SYS_ADMIN};

bool getCaps(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}

bool setCaps(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace

OrdinaryRights::OrdinaryRights()
{
    __user_cap_data_struct data[2] {};
    if (!getCaps(data))
        return;
    m_saved[0] = data[0].effective;
    m_saved[1] = data[1].effective;
    for (const int cap : Overrides)
        data[cap / 32].effective &= ~(1u << (cap % 32));
    m_changed = data[0].effective != m_saved[0] || data[1].effective != m_saved[1];
    m_inForce = !m_changed || setCaps(data);
    if (!m_inForce)
        m_changed = false;
}

OrdinaryRights::~OrdinaryRights()
{
    if (!m_changed)
        return;
    __user_cap_data_struct data[2] {};
    if (!getCaps(data))
        return;
    data[0].effective = m_saved[0];
    data[1].effective = m_saved[1];
    setCaps(data);
}
