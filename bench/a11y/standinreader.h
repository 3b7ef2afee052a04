#pragma once

// A stand-in for a screen reader, for the benchmarks that run the window
// with accessibility on (run through scripts/lib/a11y-session.sh, which
// starts Xvfb, a D-Bus session and the desktop's accessibility bus).

// Waits (up to 5 s of event loop passes) until the platform has found the
// accessibility bus and turned accessibility on, then installs an update
// handler that, for every accessibility event, looks up the object and reads
// its name, role, state and child count, as a bridge to a screen reader
// does. False, with a message on stderr, when accessibility stays off.
bool startStandInReader();

// Accessibility events heard since the start.
long standInReaderEvents();
