#pragma once

#include "mainwin/messageboxes.h"

#include <QStringList>

// Takes the place of the real message boxes while it lives, so no test
// blocks on a modal box and every box can be checked.
class MessageRecorder final : public MessageSink
{
public:
    MessageRecorder() : m_previous(MessageBoxes::install(this)) {}
    ~MessageRecorder() override { MessageBoxes::install(m_previous); }
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    void warning(const QString &text) override { warnings << text; }
    void plain(const QString &text) override { plains << text; }

    QStringList warnings;
    QStringList plains;

private:
    MessageSink *m_previous;
};
