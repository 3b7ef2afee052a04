#pragma once

#include <QByteArray>
#include <QString>

struct LoaderContext;

// Send and Verify: the selected file goes to the target's loader after a
// carriage return and the command letter ("L" to load, "V" to verify), each
// byte paced by the character the target echoes. Verify compares every echo
// with the byte sent.
class Transfer
{
public:
    enum class Kind { Send, Verify };

    Transfer(LoaderContext &context, Kind kind);

    void run();

private:
    enum class Outcome { Normal, NoFile, Cancel, Fail };

    Outcome sendFile(const QByteArray &image);
    bool awaitCommandEcho(Outcome &outcome);
    void reportLostLine();
    QString message(Outcome outcome) const;

    LoaderContext &m_context;
    const Kind m_kind;
};
