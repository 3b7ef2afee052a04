#include "app/appicon.h"
#include "mainwin/designfont.h"
#include "mainwin/mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Varnel"));
    // Wayland shows the icon of the desktop entry this names.
    QGuiApplication::setDesktopFileName(QStringLiteral("varnel"));
    // Every window of the program (the settings dialog too) shows it.
    QApplication::setWindowIcon(AppIcon::icon());
    // The windows are laid out for this font's metrics.
    DesignFont::install();
    MainWindow window;
    window.show();
    return QApplication::exec();
}
