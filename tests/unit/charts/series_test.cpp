/*
 * Series sorts points by x, drops but counts a point with infinite x, and latest gives the last
 * finite point added (20), not the largest x.
 */
#include "charts/series.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using charts::Series;

TEST(Series, KeepsPointsInOrderOfX) {
  Series series("s", 0);
  series.add(3, 30);
  series.add(1, 10);
  series.add(2, 20);
  series.add(std::numeric_limits<double>::infinity(), 1);
  ASSERT_EQ(series.points().size(), 3u);
  EXPECT_EQ(series.points()[0].x, 1);
  EXPECT_EQ(series.points()[2].x, 3);
  EXPECT_EQ(series.latest(), 20);
  EXPECT_EQ(series.skipped(), 1u);
}

}  // namespace
