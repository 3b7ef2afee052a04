#pragma once

#include <QFlags>

// What the main window runs now: nothing (idle), a transfer, a search, or
// both (a Send started while a search walks). It alone decides the caption
// of the Exit/Cancel button: "Cancel" while anything runs, and a press then
// stops whatever runs.
enum class Task {
    Transfer = 0x1, // a job of the engine: Initialise, Send, Verify, Auto-Send or Reset Uart
    Search = 0x2,   // the file search's walk
};
Q_DECLARE_FLAGS(Activity, Task)
Q_DECLARE_OPERATORS_FOR_FLAGS(Activity)
