// Every test program maps the design font as the program's main() does,
// before any window is built: the windows are laid out for its metrics.
#include "mainwin/designfont.h"

#include <QCoreApplication>

namespace {

void installDesignFont()
{
    DesignFont::install();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installDesignFont)
