#pragma once

// How much faster than real time the tests run the emulated chip: its line
// timing (boot ROM idle detection, echo pacing, EEPROM programming time)
// scales with the factor. A chip asked to run faster than the machine can
// falls further behind with every slice and stops answering, so the factor
// is a third of what this machine manages (a sanitizer build manages a
// tenth of a plain one), between 0.25 and `ceiling`. Measured once per test
// program, on a chip that runs a branch to itself.
double emulatorSpeedUp(double ceiling);
