#include "charts/ticks.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace charts {

namespace {

// Beyond this many steps from zero an index is no longer exact.
constexpr double kLargestIndex = 1e15;

// The power of ten at or below `value` (loops rather than pow and log10:
// the executable links no dynamic libm).
double powerOfTenBelow(double value) {
  double magnitude = 1;
  while (magnitude * 10 <= value) magnitude *= 10;
  while (magnitude > value) magnitude /= 10;
  return magnitude;
}

// The whole number at or above (`up`) or at or below `value`.
long long wholeToward(double value, bool up) {
  auto index = static_cast<long long>(value);
  if (up && static_cast<double>(index) < value) ++index;
  if (!up && static_cast<double>(index) > value) --index;
  return index;
}

// The multiples of `step` from index `first` to `last`; -0 shown as 0.
std::vector<double> multiples(double step, long long first, long long last) {
  std::vector<double> values;
  for (long long index = first; index <= last; ++index) {
    double value = static_cast<double>(index) * step;
    values.push_back(value == 0 ? 0 : value);
  }
  return values;
}

// The ticks of one step, or nothing when the indices would not be exact.
std::optional<AxisTicks> ticksOfStep(const Range& range, double step,
                                     bool extend) {
  double low = range.low / step, high = range.high / step;
  if (!std::isfinite(low) || !std::isfinite(high) ||
      std::abs(low) > kLargestIndex || std::abs(high) > kLargestIndex) {
    return std::nullopt;
  }
  long long first = wholeToward(low, !extend);
  long long last = wholeToward(high, extend);
  if (last - first > 100) return std::nullopt;
  AxisTicks ticks{range, multiples(step, first, last)};
  for (double value : ticks.values) {
    if (!std::isfinite(value)) return std::nullopt;
  }
  if (extend && !ticks.values.empty()) {
    ticks.range = {ticks.values.front(), ticks.values.back()};
  }
  return ticks;
}

}  // namespace

std::vector<double> chooseTicks(const Range& range, int count) {
  double span = range.high / 2 - range.low / 2;
  if (!(span > 0) || !std::isfinite(span) || count < 1) {
    return {range.low, range.high};
  }
  // (Halved span doubled after the division: a range as wide as a double
  // allows would overflow to infinity before it.)
  double rough = span / count * 2;
  if (!std::isfinite(rough) || !(rough > 0)) return {range.low, range.high};
  double magnitude = powerOfTenBelow(rough);
  double step = magnitude;
  for (double factor : {1.0, 2.0, 5.0, 10.0}) {
    step = factor * magnitude;
    if (step >= rough) break;
  }
  double first = range.low / step;
  if (!(step > 0) || !std::isfinite(step) || std::abs(first) > kLargestIndex) {
    return {range.low, range.high};
  }
  auto index = wholeToward(first, true);
  std::vector<double> ticks;
  for (; static_cast<double>(index) * step <= range.high; ++index) {
    if (ticks.size() > static_cast<std::size_t>(count) * 3) break;
    double tick = static_cast<double>(index) * step;
    ticks.push_back(tick == 0 ? 0 : tick);  // -0 shown as 0
  }
  if (ticks.empty()) return {range.low, range.high};
  return ticks;
}

AxisTicks roundTicks(const Range& range, bool extend, int most) {
  std::size_t limit = static_cast<std::size_t>(std::clamp(most, 3, 5));
  AxisTicks ends{range, {range.low, range.high}};
  double span = range.high / 2 - range.low / 2;
  if (!(span > 0) || !std::isfinite(span)) return ends;
  // From a step of a tenth of the span upwards, the first that gives no
  // more ticks than the limit; three at the least.
  double magnitude = powerOfTenBelow(span / 5);
  for (int decade = 0; decade < 3; ++decade, magnitude *= 10) {
    for (double factor : {1.0, 2.0, 2.5, 5.0}) {
      auto ticks = ticksOfStep(range, factor * magnitude, extend);
      if (!ticks || ticks->values.size() > limit) continue;
      if (ticks->values.size() < 3) return ends;
      return *ticks;
    }
  }
  return ends;
}

}  // namespace charts
