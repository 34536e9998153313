// Charts drawn as terminal text: a legend line (title, then each series'
// mark, label and latest value), the plot with the y range beside it, and
// the x axis with the x range below.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "charts/series.h"

namespace charts {

struct TextLayout {
  int width = 80;       // terminal columns
  int plotRows = 10;    // rows of each chart's plot
  bool unicode = true;  // braille dots and box-drawing lines, else ASCII
  bool colors = false;  // series in colours (braille needs them)
};

// Rows of a plot, whatever the screen.
inline constexpr int kMinPlotRows = 3;
inline constexpr int kMaxPlotRows = 16;

// The lines of one chart, without line breaks. Texts in the chart are shown
// as they are (the caller has made them safe to show).
std::vector<std::string> drawChart(const Chart& chart,
                                   const TextLayout& layout);

// Every set: its heading when it has one, then its charts, an empty line
// after each.
std::vector<std::string> drawChartSets(const std::vector<ChartSet>& sets,
                                       const TextLayout& layout);

// The same fitted into `height` lines (a live view redrawn in place): plots
// as tall as the screen allows, and when even the smallest do not fit,
// the charts that do and a line saying how many are left out.
std::vector<std::string> fitChartSets(const std::vector<ChartSet>& sets,
                                      TextLayout layout, int height);

// A number as shown on axes (four significant digits) or beside a label
// (six).
std::string formatAxisNumber(double value);
std::string formatLatestNumber(double value);

}  // namespace charts
