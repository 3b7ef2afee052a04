#pragma once

// Drops the keyboard and mouse input that piled up while the window was not
// served (Initialise, the RAM-only byte loop). Replayed afterwards, a click
// made on the then-disabled Cancel button would land on "Exit" and end the
// program.
namespace InputDiscarder {

void dropPendingInput();

} // namespace InputDiscarder
