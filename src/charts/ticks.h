// Round numbers to mark an axis with: 1, 2, 2.5 or 5 times a power of ten.
#pragma once

#include <vector>

#include "charts/series.h"

namespace charts {

// Rounded tick values within the range, at most about `count` of them.
std::vector<double> chooseTicks(const Range& range, int count);

// Three to `most` (at most five) round values for an axis of `range`.
// With `extend`, the
// axis grows to the round values just outside its ends, so that its ends
// carry ticks; without, the ticks lie within it. Ranges too small or too
// wide for round values get their two ends.
struct AxisTicks {
  Range range;
  std::vector<double> values;
};
AxisTicks roundTicks(const Range& range, bool extend, int most = 5);

}  // namespace charts
