#include "mainwin/designfont.h"

#include <QFont>
#include <QStringList>

void DesignFont::install()
{
    // Without a mapping, the font database picks the desktop's default sans
    // (DejaVu Sans on Debian), about a fifth wider: captions get clipped.
    // QFont keeps each substitute once, so repeated calls add nothing.
    QFont::insertSubstitutions(Family, QStringList {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")});
}
