#pragma once

#include <QIcon>

namespace AppIcon {

// The program's icon for its windows (set once for the application), drawn from packaging/varnel.svg at
// build time in the sizes a window manager asks for.
QIcon icon();

} // namespace AppIcon
