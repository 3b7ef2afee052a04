#pragma once

#include "serial/portmap.h"
#include "settings/settings.h"

class SettingsStore;

// Reads and writes the settings under the keys of the section "Properties":
// "Settings" (the line settings text), "CommPort", "Handshaking", "Echo"
// and "CPU".
namespace StoredSettings {

struct Loaded
{
    Settings settings;
    // Why a stored value was refused ("" when none was), naming its key.
    // Loading stops at the refused key: the keys after it keep their
    // defaults and the CPU stays unnamed.
    QString refusal;
};

// The stored settings. A key that holds nothing keeps its default; the CPU
// is the text stored, for the front ends to resolve. "Echo" is stored for
// the user but never read back: each run starts with it off.
Loaded load(const SettingsStore &store);

// Stores the five keys in one replacement of the file. Returns "" when they
// are stored, else a message naming the file and why it could not be
// replaced; the file is then as it was.
QString save(SettingsStore &store, const Settings &settings);

// The port numbering with the devices the user names in the section "Ports"
// ("Com1=/dev/ttyUSB0"), read from `store` at each lookup; `store` must
// outlive it.
PortMap portMap(const SettingsStore &store);

} // namespace StoredSettings
