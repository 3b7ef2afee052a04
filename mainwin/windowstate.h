#pragma once

// What the main window remembers for a running file search. The Cancel
// button clears the flag; the search's walk tests it.
struct WindowState
{
    bool SearchActive = false;
    int CancelPresses = 0; // Cancel presses so far, searches and transfers alike
};
