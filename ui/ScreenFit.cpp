/*
 * Shrinks a window frame to the area's size, then slides it inside.
 */
#include "ui/ScreenFit.h"

#include <algorithm>

namespace koushin {

QRect FittedIntoArea(const QRect& frame, const QRect& area)
{
    // Bounding the size first keeps each clamp's upper limit from falling below its lower.
    QRect fitted(frame.topLeft(), frame.size().boundedTo(area.size()));
    fitted.moveLeft(std::clamp(fitted.left(), area.left(), area.right() + 1 - fitted.width()));
    fitted.moveTop(std::clamp(fitted.top(), area.top(), area.bottom() + 1 - fitted.height()));
    return fitted;
}

} // namespace koushin
