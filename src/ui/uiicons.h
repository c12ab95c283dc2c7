#pragma once

#include <QColor>
#include <QIcon>

// Small icons drawn in code, so the interface looks the same with any icon
// theme (or none).
namespace uiicons {
QIcon paperPlane(const QColor &color);
QIcon photo(const QColor &color);
QIcon expand(const QColor &color);
QIcon collapse(const QColor &color);
QIcon chevron(const QColor &color, bool forward);
QIcon chat(const QColor &color);
QIcon search(const QColor &color);
QIcon folder(const QColor &color);
QIcon close(const QColor &color);
QIcon appIcon();
} // namespace uiicons
