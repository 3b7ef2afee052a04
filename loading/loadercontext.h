#pragma once

#include <functional>

class CommControl;
class DirList;
class FileList;
class LineSelection;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class VarnelPort;
struct WindowState;

// What the transfers work with: the serial control and port service, the
// dialog's line selection, the main window's state and the controls they
// read and report to.
struct LoaderContext
{
    CommControl &comm;
    VarnelPort &port;
    LineSelection &selection;
    WindowState &state;

    QPushButton *cmdExit;
    QPushButton *Inithc11;
    QLabel *Label1;
    QProgressBar *ProgressBar1;
    QCheckBox *RamOnly;
    DirList *dirList;
    FileList *filList;

    // Disables (true) or enables the busy group of the main window.
    std::function<void(bool)> setBusy;
    // True once the user has asked the program to end.
    std::function<bool()> ending;
};
