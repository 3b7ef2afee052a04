#pragma once

#include <QDialog>

// A dialog of this program (the About box, the settings dialog): placed in
// the middle of the screen when it is loaded, and deaf to Esc, which closes
// neither; its buttons and its close box do.
class CentredDialog : public QDialog
{
    Q_OBJECT

public:
    using QDialog::QDialog;

protected:
    // Centres the dialog, at its size now, on the screen of its parent (or
    // the primary screen).
    void centreOnScreen();
    void keyPressEvent(QKeyEvent *event) override;
};
