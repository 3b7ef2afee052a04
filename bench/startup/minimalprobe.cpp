// The baseline: the smallest Qt Widgets program that shows one window with
// a line of text in it (so that, like any real window, it loads fonts). It
// says when the window is first painted, then its peak memory, and ends.
#include "firstpaint.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(476, 363);
    auto *text = new QLabel(QStringLiteral("Hello"), &window); // owned by the window
    text->move(8, 8);
    auto *probe = new FirstPaint(&window); // owned by the window
    QObject::connect(probe, &FirstPaint::painted, &app, [] {
        std::printf("peak-kb %ld\n", FirstPaint::peakKiB());
        QApplication::quit();
    });
    window.show();
    return QApplication::exec();
}
