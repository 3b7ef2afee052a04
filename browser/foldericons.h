#pragma once

#include <QIcon>

class QStyle;
class QWidget;

// The open and closed folder icons of the directory list. With a desktop icon
// theme they are the theme's own, looked up when first drawn. Without one
// they are drawn here: the style's fallback icons come as image files in
// several sizes, and reading them at start-up loads every image format
// plugin to find out what the files are.
namespace FolderIcons {

QIcon open(const QStyle *style, const QWidget *widget);
QIcon closed(const QStyle *style, const QWidget *widget);

} // namespace FolderIcons
