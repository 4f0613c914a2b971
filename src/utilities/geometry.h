// Point geometry of the shared utility module. y grows downwards, as in
// widgets and drawing surfaces, so 90 degrees points down.
#pragma once

#include <QPointF>

namespace TAV2020 {

double pointDistance(double x1, double y1, double x2, double y2);
// Direction from point 1 to point 2 in degrees, from 0 up to 360; 0 for
// equal points.
double pointAngle(double x1, double y1, double x2, double y2);
// The point at the radius from the centre in the direction of the degrees.
QPointF NSPointFromCenter(double cx, double cy, double radius, double degrees);

} // namespace TAV2020
