#include "serial/portmap.h"

#include <QSerialPortInfo>

#include <algorithm>
#include <optional>

namespace {

// USB-serial and CDC-ACM adapters are what a bench engineer plugs in; the
// on-board UARTs (ttyS*) come after them.
int adapterRank(const QString &name)
{
    if (name.startsWith(QLatin1String("ttyUSB")))
        return 0;
    if (name.startsWith(QLatin1String("ttyACM")))
        return 1;
    return 2;
}

} // namespace

PortMap::PortMap(NamedDevice named)
    : m_named(std::move(named))
{
}

QString PortMap::deviceFor(int n) const
{
    return n < 1 ? QString() : devicesFor(n).value(n - 1);
}

QStringList PortMap::devicesFor(int count) const
{
    QStringList devices;
#ifndef Q_OS_WIN
    // Listing the system's devices walks all of /sys/class/tty: only when the
    // user leaves one of the ports unnamed, and then once.
    std::optional<QStringList> system;
#endif
    for (int n = 1; n <= count; ++n) {
        const QString named = (m_named ? m_named(n) : QString()).trimmed();
#ifdef Q_OS_WIN
        devices << (named.isEmpty() ? QStringLiteral("COM%1").arg(n) : named);
#else
        if (named.isEmpty() && !system)
            system = systemDevices();
        devices << (named.isEmpty() ? system->value(n - 1) : named);
#endif
    }
    return devices;
}

QStringList PortMap::systemDevices()
{
    QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    std::stable_sort(ports.begin(), ports.end(), [](const QSerialPortInfo &a, const QSerialPortInfo &b) {
        const int ra = adapterRank(a.portName());
        const int rb = adapterRank(b.portName());
        if (ra != rb)
            return ra < rb;
        // ttyUSB2 before ttyUSB10
        if (a.portName().size() != b.portName().size())
            return a.portName().size() < b.portName().size();
        return a.portName() < b.portName();
    });
    QStringList devices;
    for (const QSerialPortInfo &info : ports)
        devices << info.systemLocation();
    return devices;
}
