#include "mainwin/about.h"
#include "ui_about.h"

#include <QTextDocument>
#include <QTextOption>

About::About(QWidget *parent)
    : CentredDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                          | Qt::WindowCloseButtonHint)
    , ui(std::make_unique<Ui::About>())
{
    ui->setupUi(this);
    setWindowIcon(QIcon());
    // Centred as a default of the document, so that what the user types in
    // a new line is centred too.
    for (QTextEdit *text : {ui->Text1, ui->Text2}) {
        QTextOption option = text->document()->defaultTextOption();
        option.setAlignment(Qt::AlignHCenter);
        text->document()->setDefaultTextOption(option);
    }
    ui->Label2->setText(ui->Label2->text().arg(QStringLiteral(VARNEL_VERSION)));
    connect(ui->Command1, &QPushButton::clicked, this, &QDialog::accept);
    centreOnScreen();
    ui->Command1->setFocus();
}

About::~About() = default;
