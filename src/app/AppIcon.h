#pragma once

#include <QIcon>

// The application's own icon, for every window (title bar, task switcher).
namespace AppIcon {

// The sizes rendered into the executable, smallest first.
QList<int> embeddedSizes();

// The PNGs carried by the executable, so windows show the icon even when the
// program runs from its build tree or an unusual prefix.
QIcon embedded();

// The icon theme's com.zentrova.media (a theme may restyle it), else embedded().
QIcon forWindows();

}  // namespace AppIcon
