#pragma once

#include <QRect>

namespace koushin {

// A window's frame moved (and, only when it is larger, made smaller) so that all of it lies inside
// `area`, the free part of a screen: its title bar never ends up off the screen.
QRect FittedIntoArea(const QRect& frame, const QRect& area);

} // namespace koushin
