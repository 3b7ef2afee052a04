#include "mainwin/messageboxes.h"

#include <QApplication>
#include <QMessageBox>

namespace {

const QString Caption = QStringLiteral("Varnel");

class DialogSink final : public MessageSink
{
public:
    void warning(const QString &text) override { show(QMessageBox::Warning, text); }
    void plain(const QString &text) override { show(QMessageBox::NoIcon, text); }

private:
    static void show(QMessageBox::Icon icon, const QString &text)
    {
        QMessageBox box(icon, Caption, text, QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
    }
};

DialogSink dialogs;
MessageSink *current = &dialogs;

} // namespace

namespace MessageBoxes {

void warning(const QString &text)
{
    current->warning(text);
}

void plain(const QString &text)
{
    current->plain(text);
}

MessageSink *install(MessageSink *sink)
{
    MessageSink *previous = current;
    current = sink ? sink : &dialogs;
    return previous;
}

} // namespace MessageBoxes
