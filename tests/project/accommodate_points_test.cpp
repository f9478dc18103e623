#include "project/accommodate_points.h"

#include <gtest/gtest.h>

#include "project/anim_def.h"

namespace tweenix {
namespace {

TAnimDef TwoPairs() {
  TAnimDef project;
  project.AddPoint(0, 0);
  project.AddPoint(0, 0);
  project.Point(1) = {30, 40, 50, 60};
  project.Point(2) = {120, 80, 11, 7};
  return project;
}

TEST(AccommodatePointsTest, PointsFollowTheirPicture) {
  struct Case {
    int number1, number2, offsetX, offsetY, left, top;
    double scale;
    TPointPair first, second;
  } cases[] = {
      // The second picture moved 10 right and 5 down (offset -10, -5), no crop.
      {1, 2, -10, -5, 0, 0, 100, {30, 40, 60, 65}, {120, 80, 21, 12}},
      // A crop from (20, 30): image-1 points move by (-20, -30).
      {1, 2, 0, 0, 20, 30, 100, {10, 10, 30, 30}, {100, 50, -9, -23}},
      // Scale 50: image-2 points are halved (truncated) before the offset.
      {1, 2, 2, 1, 0, 0, 50, {30, 40, 23, 29}, {120, 80, 3, 2}},
      // Active window is image 2: the roles of the coordinate sets exchange.
      {2, 1, 5, 0, 10, 10, 200, {45, 70, 40, 50}, {225, 150, 1, -3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number1);
    TAnimDef project = TwoPairs();
    AccommodatePoints(project, c.number1, c.number2, c.offsetX, c.offsetY, c.left, c.top,
                      c.scale);
    EXPECT_EQ(project.Point(1), c.first);
    EXPECT_EQ(project.Point(2), c.second);
  }
}

}  // namespace
}  // namespace tweenix
