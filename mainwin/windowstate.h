#pragma once

#include <QByteArray>

// What the main window remembers for a running operation. The Cancel
// button clears both flags; the running loop tests them.
struct WindowState
{
    bool TransferActive = false;
    bool SearchActive = false;
    QByteArray LastEcho;   // the character the last echo wait took
    int CancelPresses = 0; // counts Cancel presses, so a wait sees one made while it waited
};
