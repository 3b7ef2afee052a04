#pragma once

#include <QObject>

class QWidget;

// Passes Enter (Return, or Enter on the keypad) from a control that would use
// the key itself on to its parents, up to the window, which presses its
// default button. The directory list, for one, opens the highlighted folder
// on Enter; in the main window a double-click opens it and Enter presses
// "Initalise HC11".
class EnterKeyFilter : public QObject
{
    Q_OBJECT

public:
    static void passOn(QWidget *control);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
