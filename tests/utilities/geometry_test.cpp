/*
 * Checks the point helpers: distance between two points, the angle from one point to another in
 * degrees within [0, 360), and the point at a given radius and angle from a centre.
 */
#include "utilities/geometry.h"

#include <gtest/gtest.h>

using namespace TAV2020;

TEST(GeometryPoints, DistanceAngleAndPointFromCentre)
{
    EXPECT_DOUBLE_EQ(pointDistance(0, 0, 3, 4), 5.0);
    EXPECT_DOUBLE_EQ(pointDistance(3, 4, 0, 0), 5.0);

    const struct {
        double x, y, degrees;
    } angles[] = {{1, 0, 0}, {0, 1, 90}, {-1, 0, 180}, {0, -1, 270}, {1, 1, 45}, {1, -1, 315}, {0, 0, 0}};
    for (const auto &a : angles)
        EXPECT_NEAR(pointAngle(0, 0, a.x, a.y), a.degrees, 1e-9) << a.x << "," << a.y;
    EXPECT_NEAR(pointAngle(5, 5, 5, 6), 90, 1e-9);
    // A tiny negative y puts the angle just below 360; the result must still stay below 360 and
    // not wrap to 360 itself.
    const double nearlyFull = pointAngle(0, 0, 1, -1e-18);
    EXPECT_GE(nearlyFull, 0.0);
    EXPECT_LT(nearlyFull, 360.0);

    const QPointF east = NSPointFromCenter(100, 100, 10, 0);
    EXPECT_DOUBLE_EQ(east.x(), 110);
    EXPECT_DOUBLE_EQ(east.y(), 100);
    const QPointF west = NSPointFromCenter(100, 100, 10, 180);
    EXPECT_NEAR(west.x(), 90, 1e-9);
    EXPECT_NEAR(west.y(), 100, 1e-9);
    // At 90 degrees the point is expected to be offset along positive y.
    const QPointF down = NSPointFromCenter(0, 0, 2, 90);
    EXPECT_NEAR(down.x(), 0, 1e-9);
    EXPECT_NEAR(down.y(), 2, 1e-9);
}
