// Holds a serial device open, as another terminal program on the same
// machine would: through QSerialPort, which takes the device's lock file and
// asks the driver for exclusive use. Prints "held" (or "failed: why") on
// standard output and keeps the device until its standard input ends.
//
// usage: portholder DEVICE
#include <QCoreApplication>
#include <QSerialPort>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: portholder DEVICE\n");
        return 2;
    }
    QSerialPort port(QString::fromLocal8Bit(argv[1]));
    if (!port.open(QIODevice::ReadWrite)) {
        std::printf("failed: %s\n", qPrintable(port.errorString()));
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
