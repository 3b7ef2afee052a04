#include "mainwin/foldericons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>

namespace FolderIcons {

namespace {

const QColor Outline(0x8a, 0x6a, 0x1c);
const QColor Back(0xd9, 0xa9, 0x2e);
const QColor Front(0xf4, 0xd0, 0x5c);

// Paints a folder on a 16 x 16 grid, scaled to the pixmap's size.
QPixmap draw(int size, bool open)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 16.0, size / 16.0);
    p.setPen(QPen(Outline, 1.0));

    // The back, with its tab.
    QPainterPath back;
    back.moveTo(1.5, 3.5);
    back.lineTo(6.0, 3.5);
    back.lineTo(7.5, 5.0);
    back.lineTo(14.5, 5.0);
    back.lineTo(14.5, 13.5);
    back.lineTo(1.5, 13.5);
    back.closeSubpath();
    p.setBrush(Back);
    p.drawPath(back);

    // The front: flat when closed, tipped forward when open.
    QPainterPath front;
    if (open) {
        front.moveTo(3.5, 7.5);
        front.lineTo(15.5, 7.5);
        front.lineTo(13.0, 13.5);
        front.lineTo(1.5, 13.5);
    } else {
        front.moveTo(1.5, 6.5);
        front.lineTo(14.5, 6.5);
        front.lineTo(14.5, 13.5);
        front.lineTo(1.5, 13.5);
    }
    front.closeSubpath();
    p.setBrush(Front);
    p.drawPath(front);
    return pixmap;
}

QIcon drawn(bool open)
{
    QIcon icon;
    for (const int size : {16, 32})
        icon.addPixmap(draw(size, open));
    return icon;
}

bool desktopHasIconTheme()
{
    return !QIcon::themeName().isEmpty();
}

} // namespace

QIcon open(const QStyle *style, const QWidget *widget)
{
    if (desktopHasIconTheme())
        return style->standardIcon(QStyle::SP_DirOpenIcon, nullptr, widget);
    return drawn(true);
}

QIcon closed(const QStyle *style, const QWidget *widget)
{
    if (desktopHasIconTheme())
        return style->standardIcon(QStyle::SP_DirIcon, nullptr, widget);
    return drawn(false);
}

} // namespace FolderIcons
