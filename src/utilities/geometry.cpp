/*
 * Distances, directions and points on circles, with angles in degrees from the positive x axis.
 */
#include "utilities/geometry.h"

#include <cmath>

namespace TAV2020 {

double pointDistance(double x1, double y1, double x2, double y2)
{
    return std::sqrt((x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2));
}

double pointAngle(double x1, double y1, double x2, double y2)
{
    // Converts radians to degrees: from (0,0) to (0,-1), a point straight above, gives -90, which
    // then becomes 270.
    double degrees = std::atan2(y2 - y1, x2 - x1) * 57.29577951308232;
    if (degrees < 0)
        degrees += 360.0;
    // A tiny negative angle plus 360 can round to exactly 360.0; this folds it back so results
    // stay below 360.
    return degrees >= 360.0 ? degrees - 360.0 : degrees;
}

QPointF NSPointFromCenter(double cx, double cy, double radius, double degrees)
{
    const double theta = degrees * 0.017453292519943295;
    return QPointF(cx + radius * std::cos(theta), cy + radius * std::sin(theta));
}

} // namespace TAV2020
