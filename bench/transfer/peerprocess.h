#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A peer program on a pseudo-terminal (echopeer, or hc11sim), run as a
// process of its own so that its processor time and system calls are not
// counted as the program's. It prints the device to open on its first line;
// the process is killed when this object goes.
class PeerProcess
{
public:
    PeerProcess(const QString &program, const QStringList &arguments);
    ~PeerProcess();
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    QString device() const { return m_device; }

private:
    QProcess m_process;
    QString m_device;
};
