// What a chart shows: series of (x, y) points under a title, and the ranges
// that map them onto a drawing. Knows nothing of where the numbers came from.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace charts {

struct Point {
  double x;
  double y;
};

// One line of a chart. Points are kept in order of x (points with the same
// x in the order they came); non-finite ones are only counted.
class Series {
 public:
  // `style` picks the colour and glyph (the same style in every chart of a
  // set stands for the same thing).
  Series(std::string label, int style)
      : label_(std::move(label)), style_(style) {}

  void add(double x, double y);

  const std::string& label() const { return label_; }
  int style() const { return style_; }
  const std::vector<Point>& points() const { return points_; }
  // Points skipped because x or y was not a finite number.
  std::size_t skipped() const { return skipped_; }
  // The y of the finite point added last, if any.
  std::optional<double> latest() const { return latest_; }

 private:
  std::string label_;
  int style_;
  std::vector<Point> points_;
  std::size_t skipped_ = 0;
  std::optional<double> latest_;
};

struct Chart {
  std::string title;
  std::vector<Series> series;
};

// Charts shown together under one heading (empty: none).
struct ChartSet {
  std::string heading;
  std::vector<Chart> charts;
};

// A closed interval that is never empty: a single value v becomes an
// interval around it, so that it is drawn in the middle.
struct Range {
  double low;
  double high;

  // Where v lies, from 0 (low) to 1 (high); computed without overflow for
  // ranges as wide as the doubles allow.
  double position(double v) const;
};

// The x and y ranges of every finite point of the chart; nothing when it
// has none.
struct Bounds {
  Range x;
  Range y;
};
std::optional<Bounds> measureChart(const Chart& chart);

// Widens [low, high] around its middle when it is a single value.
Range makeRange(double low, double high);

}  // namespace charts
