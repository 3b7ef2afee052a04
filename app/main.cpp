#include "mainwin/varnel.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Varnel"));
    Varnel window;
    window.show();
    return QApplication::exec();
}
