#include "mainwin/about.h"
#include "ui_about.h"

#include <QKeyEvent>
#include <QScreen>

About::About(QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                          | Qt::WindowCloseButtonHint)
    , ui(std::make_unique<Ui::About>())
{
    ui->setupUi(this);
    setWindowIcon(QIcon());
    connect(ui->Command1, &QPushButton::clicked, this, &QDialog::accept);
    if (const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    ui->Command1->setFocus();
}

About::~About() = default;

void About::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
