#include "app/appicon.h"

namespace AppIcon {

QIcon icon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64})
        icon.addFile(QStringLiteral(":/icons/varnel-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace AppIcon
