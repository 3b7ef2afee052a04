#pragma once

#include <QString>

// Where the program's message boxes go. The program shows real modal boxes;
// tests install a recorder so that nothing blocks and every box can be
// checked.
class MessageSink
{
public:
    virtual ~MessageSink() = default;
    // A failure: exclamation icon, one OK button, caption "Varnel".
    virtual void warning(const QString &text) = 0;
    // A plain box: no icon, one OK button.
    virtual void plain(const QString &text) = 0;
};

namespace MessageBoxes {

void warning(const QString &text);
void plain(const QString &text);

// Routes every box to sink (nullptr restores the real boxes); returns the
// sink in place before.
MessageSink *install(MessageSink *sink);

} // namespace MessageBoxes
