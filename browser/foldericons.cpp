#include "browser/foldericons.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QStyle>

namespace FolderIcons {

namespace {

const QColor Outline(0x8a, 0x6a, 0x1c);
const QColor Back(0xd9, 0xa9, 0x2e);
const QColor Front(0xf4, 0xd0, 0x5c);

// A closed outline through `corners`, filled with `fill`.
void shape(QPainter &p, const QColor &fill, std::initializer_list<QPointF> corners)
{
    p.setBrush(fill);
    p.drawPolygon(QPolygonF(QList<QPointF>(corners)));
}

// Paints a folder on a 16 x 16 grid, scaled to the pixmap's size.
QPixmap draw(int size, bool open)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 16.0, size / 16.0);
    p.setPen(QPen(Outline, 1.0));

    // The back, with its tab, then the front: flat when closed, tipped
    // forward when open.
    shape(p, Back, {{1.5, 3.5}, {6.0, 3.5}, {7.5, 5.0}, {14.5, 5.0}, {14.5, 13.5}, {1.5, 13.5}});
    if (open)
        shape(p, Front, {{3.5, 7.5}, {15.5, 7.5}, {13.0, 13.5}, {1.5, 13.5}});
    else
        shape(p, Front, {{1.5, 6.5}, {14.5, 6.5}, {14.5, 13.5}, {1.5, 13.5}});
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
