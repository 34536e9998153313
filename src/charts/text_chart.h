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

// Rows of a plot, whatever the screen; charts drawn once and for all are
// not made smaller than kMinFinalPlotRows.
inline constexpr int kMinPlotRows = 3;
inline constexpr int kMinFinalPlotRows = 6;
inline constexpr int kMaxPlotRows = 16;

// The lines of one chart, without line breaks. Texts in the chart are shown
// as they are (the caller has made them safe to show).
std::vector<std::string> drawChart(const Chart& chart,
                                   const TextLayout& layout);

// Every set: its heading when it has one, then its charts in a grid as
// wide as the layout (one a row, two from 160 columns, three from 240), an
// empty line after each row of the grid; plots of `layout.plotRows` rows.
std::vector<std::string> drawChartSets(const std::vector<ChartSet>& sets,
                                       const TextLayout& layout);

// The same fitted into `height` lines (a live view redrawn in place): plots
// as tall as the screen allows, and when even the smallest do not fit,
// the rows of charts that do and a line saying how many are left out.
std::vector<std::string> fitChartSets(const std::vector<ChartSet>& sets,
                                      const TextLayout& layout, int height);

// The same for charts drawn once (a finished run, the end of a stream):
// plots as tall as lets them all fit `height` lines, but never smaller than
// kMinFinalPlotRows; nothing is left out (what does not fit scrolls).
std::vector<std::string> layoutChartSets(const std::vector<ChartSet>& sets,
                                         const TextLayout& layout, int height);

// A number as shown on axes (four significant digits) or beside a label
// (six).
std::string formatAxisNumber(double value);
std::string formatLatestNumber(double value);

}  // namespace charts
