/*
 * Collects finite points per series in x order and turns a chart's extremes into ranges that are
 * never empty. It maps values into those ranges by halving before subtracting, so wide spans stay
 * finite.
 */
#include "charts/series.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace charts {

void Series::add(double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) {
    ++skipped_;
    return;
  }
  latest_ = y;
  // Points usually arrive in rising x, so appending is the common case. An equal x also appends,
  // which keeps arrival order.
  if (points_.empty() || points_.back().x <= x) {
    points_.push_back({x, y});
    return;
  }
  // upper_bound lands after every point with the same x, so a late point still follows its equals.
  auto at = std::upper_bound(
      points_.begin(), points_.end(), x,
      [](double value, const Point& point) { return value < point.x; });
  points_.insert(at, {x, y});
}

double Range::position(double v) const {
  // Halved first: high - low overflows for ranges wider than the largest
  // double.
  double span = high / 2 - low / 2;
  // This also catches NaN. With [0, 10], the value 5 gives (2.5 - 0) / 5 = 0.5.
  if (!(span > 0)) return 0.5;
  return (v / 2 - low / 2) / span;
}

Range makeRange(double low, double high) {
  if (low < high) return {low, high};
  double v = low;
  // For example, 4 becomes [2, 6], and 0 gets pad 1 and becomes [-1, 1].
  double pad = std::abs(v) / 2;
  // Zero, or a value so small that half of it is no longer a number apart.
  if (!(v - pad < v + pad)) pad = 1;
  Range range{v - pad, v + pad};
  double largest = std::numeric_limits<double>::max();
  if (!std::isfinite(range.low)) range.low = -largest;
  if (!std::isfinite(range.high)) range.high = largest;
  return range;
}

std::optional<Bounds> measureChart(const Chart& chart) {
  double inf = std::numeric_limits<double>::infinity();
  double xLow = inf, xHigh = -inf, yLow = inf, yHigh = -inf;
  for (const Series& series : chart.series) {
    const auto& points = series.points();
    if (points.empty()) continue;
    xLow = std::min(xLow, points.front().x);
    xHigh = std::max(xHigh, points.back().x);
    for (const Point& point : points) {
      yLow = std::min(yLow, point.y);
      yHigh = std::max(yHigh, point.y);
    }
  }
  // Points are sorted, so front and back give the x extremes. With no points at all the infinities
  // stay crossed.
  if (xLow > xHigh) return std::nullopt;
  return Bounds{makeRange(xLow, xHigh), makeRange(yLow, yHigh)};
}

}  // namespace charts
