#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Tells which serial device stands behind the port number ComN.
//
// The user may name the device in the settings file (section "Ports", key
// "ComN", for example /dev/ttyUSB0); `named` looks that up. Where none is named, ComN is the N-th
// serial device the system lists, USB and ACM adapters first, so a user
// with one USB adapter finds it at Com1 without editing anything. On
// Windows ComN is simply "COMn".
class PortMap
{
public:
    // The device the user names for port number n, or "" for none.
    using NamedDevice = std::function<QString(int n)>;

    explicit PortMap(NamedDevice named);

    // The device path for port number n (counted from 1), or "" when none.
    QString deviceFor(int n) const;

    // The devices behind Com1 to ComCount, asking the system only once.
    QStringList devicesFor(int count) const;

    // The serial devices of the system in the order ComN counts them.
    static QStringList systemDevices();

private:
    NamedDevice m_named;
};
