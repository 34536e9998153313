/*
 * Table tests for roundTicks, which returns at most `most` round tick values together with the
 * axis range. With extend set, the axis grows to the outer ticks; otherwise it keeps the data's
 * ends and drops ticks outside them. When no round step fits, the ticks are the two ends.
 * chooseTicks gives round values inside a range.
 */
#include "charts/ticks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using charts::Range;
using charts::roundTicks;

struct TickCase {
  Range range;
  bool extend;
  int most;
  std::vector<double> expected;
  // The axis expected in ticks.range; in the cases here it equals range whenever extend is false.
  Range axis;
};

class RoundTicks : public testing::TestWithParam<TickCase> {};

TEST_P(RoundTicks, AreRoundAndFew) {
  const TickCase& c = GetParam();
  auto ticks = roundTicks(c.range, c.extend, c.most);
  EXPECT_EQ(ticks.values, c.expected);
  EXPECT_EQ(ticks.range.low, c.axis.low);
  EXPECT_EQ(ticks.range.high, c.axis.high);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoundTicks,
    testing::Values(
        // Extended to the round values around the data.
        TickCase{
            {0.2857, 1.1}, true, 5, {0.25, 0.5, 0.75, 1, 1.25}, {0.25, 1.25}},
        TickCase{{0.2857, 1.1}, true, 4, {0, 0.5, 1, 1.5}, {0, 1.5}},
        TickCase{{-5, -1}, true, 5, {-5, -4, -3, -2, -1}, {-5, -1}},
        TickCase{{-5, -1}, true, 4, {-6, -4, -2, 0}, {-6, 0}},
        // Fewer rows, fewer ticks.
        TickCase{{0, 3}, true, 3, {0, 2, 4}, {0, 4}},
        // Within the range: the axis keeps its ends.
        TickCase{{100, 600}, false, 5, {200, 400, 600}, {100, 600}},
        TickCase{{1, 2}, false, 5, {1, 1.25, 1.5, 1.75, 2}, {1, 2}},
        TickCase{{0, 9999}, false, 5, {0, 2000, 4000, 6000, 8000}, {0, 9999}},
        // Too wide for round values: the two ends.
        TickCase{{-1e308, 1e308}, true, 5, {-1e308, 1e308}, {-1e308, 1e308}},
        TickCase{{1, 1}, false, 5, {1, 1}, {1, 1}}));

// The third tick is the double 0.6000000000000001, not 0.6, because the vectors compare exactly.
// With room for 8 ticks, a step of 100 gives six ticks inside 95 to 605, and near the limits of
// double only bounds on the count are checked.
TEST(ChooseTicks, AreRoundNumbersInTheRange) {
  EXPECT_EQ(charts::chooseTicks({0, 1}, 5),
            (std::vector<double>{0, 0.2, 0.4, 0.6000000000000001, 0.8, 1}));
  EXPECT_EQ(charts::chooseTicks({95, 605}, 8),
            (std::vector<double>{100, 200, 300, 400, 500, 600}));
  auto huge = charts::chooseTicks({-1e308, 1e308}, 5);
  EXPECT_GE(huge.size(), 2u);
  EXPECT_LE(huge.size(), 16u);
}

}  // namespace
