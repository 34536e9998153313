#include "charts/text_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "charts/canvas.h"
#include "charts/ticks.h"
#include "terminal/width.h"

namespace charts {

namespace {

struct Strokes {
  const char* vertical;
  const char* tick;
  const char* corner;
  const char* horizontal;
  const char* xTick;
};

constexpr Strokes kUnicodeStrokes{"\u2502", "\u2524", "\u2514", "\u2500",
                                  "\u252c"};
constexpr Strokes kAsciiStrokes{"|", "|", "+", "-", "+"};

std::string formatNumber(double value, int digits) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
  return buffer;
}

int widthOf(const std::string& text) {
  return static_cast<int>(terminal::displayWidth(text));
}

std::string padLeft(const std::string& text, int width) {
  int pad = width - widthOf(text);
  return pad > 0 ? std::string(static_cast<std::size_t>(pad), ' ') + text
                 : text;
}

std::string padRight(const std::string& text, int width) {
  int pad = width - widthOf(text);
  return pad > 0 ? text + std::string(static_cast<std::size_t>(pad), ' ')
                 : text;
}

const Strokes& strokesFor(const TextLayout& layout) {
  return layout.unicode ? kUnicodeStrokes : kAsciiStrokes;
}

Marks chooseMarks(const TextLayout& layout) {
  return layout.unicode && layout.colors ? Marks::Braille : Marks::Glyphs;
}

std::string legendEntry(const Series& series, const TextLayout& layout) {
  std::string mark = chooseMarks(layout) == Marks::Braille
                         ? strokeSample(series.style())
                         : std::string(1, styleGlyph(series.style()));
  std::string entry =
      paint(mark, series.style(), layout.colors) + " " + series.label() + " ";
  entry += series.latest() ? formatLatestNumber(*series.latest()) : "-";
  if (series.skipped() > 0) {
    entry += " (" + std::to_string(series.skipped()) + " not finite)";
  }
  return entry;
}

// The title and the legend entries, wrapped at the screen's width.
void appendLegend(std::vector<std::string>& lines, const Chart& chart,
                  const TextLayout& layout) {
  std::string line = chart.title;
  for (const Series& series : chart.series) {
    std::string entry = legendEntry(series, layout);
    if (widthOf(line) + 2 + widthOf(entry) > layout.width &&
        widthOf(line) > 2) {
      lines.push_back(line);
      line = " ";
    }
    line += "  " + entry;
  }
  lines.push_back(line);
}

// Braille series are joined dot to dot; glyph series are their points.
void drawSeries(Canvas& canvas, const Series& series, const Bounds& bounds,
                bool joined) {
  const auto& points = series.points();
  if (points.empty()) return;
  // Positions by multiplication, halved first as Range::position is.
  double right = canvas.dotColumns() - 1;
  double bottom = canvas.dotRows() - 1;
  double spanX = bounds.x.high / 2 - bounds.x.low / 2;
  double spanY = bounds.y.high / 2 - bounds.y.low / 2;
  double scaleX = spanX > 0 ? right / spanX : 0;
  double scaleY = spanY > 0 ? bottom / spanY : 0;
  double lowX = bounds.x.low / 2, lowY = bounds.y.low / 2;
  auto toDot = [&](const Point& point) {
    double across = spanX > 0 ? (point.x / 2 - lowX) * scaleX : right / 2;
    double up = spanY > 0 ? (point.y / 2 - lowY) * scaleY : bottom / 2;
    // Both lie in [0, right] and [0, bottom]: rounding is adding a half.
    return std::pair<int, int>{static_cast<int>(across + 0.5),
                               static_cast<int>(bottom - up + 0.5)};
  };
  auto previous = toDot(points.front());
  canvas.beginStroke();
  canvas.plot(previous.first, previous.second, series.style());
  if (!joined) {
    for (const Point& point : points) {
      auto dot = toDot(point);
      canvas.plot(dot.first, dot.second, series.style());
    }
    return;
  }
  // Many points share a column of dots: each column is drawn once, as the
  // span of its points, joined to the next column from its last point.
  int column = previous.first;
  int low = previous.second, high = low, last = low;
  for (std::size_t i = 1; i < points.size(); ++i) {
    auto [x, y] = toDot(points[i]);
    if (x == column) {
      low = std::min(low, y);
      high = std::max(high, y);
      last = y;
      continue;
    }
    canvas.line(column, low, column, high, series.style());
    canvas.line(column, last, x, y, series.style());
    column = x;
    low = high = last = y;
  }
  canvas.line(column, low, column, high, series.style());
}

// The row of the plot a value of y falls on, and the column of a value of
// x, as drawSeries places dots.
int rowOf(double y, const Range& range, int rows, Marks marks) {
  int down = marks == Marks::Braille ? 4 : 1;
  double bottom = rows * down - 1;
  int dot = static_cast<int>(bottom - range.position(y) * bottom + 0.5);
  return std::clamp(dot / down, 0, rows - 1);
}

int columnOf(double x, const Range& range, int columns, Marks marks) {
  int across = marks == Marks::Braille ? 2 : 1;
  double right = columns * across - 1;
  int dot = static_cast<int>(range.position(x) * right + 0.5);
  return std::clamp(dot / across, 0, columns - 1);
}

// The y tick labels by row (empty where a row has none).
std::vector<std::string> yLabels(const AxisTicks& ticks, int rows,
                                 Marks marks) {
  std::vector<std::string> labels(static_cast<std::size_t>(rows));
  for (double tick : ticks.values) {
    auto& label =
        labels[static_cast<std::size_t>(rowOf(tick, ticks.range, rows, marks))];
    if (label.empty()) label = formatAxisNumber(tick);
  }
  return labels;
}

// The x axis line with a mark at each tick, and the tick labels centred
// under their marks (a tick whose label would touch the one before, or run
// past the axis, is left out).
void appendXAxis(std::vector<std::string>& lines, const AxisTicks& ticks,
                 int indent, int columns, Marks marks, const Strokes& strokes) {
  std::vector<bool> marked(static_cast<std::size_t>(columns), false);
  std::string labels(static_cast<std::size_t>(indent + 1), ' ');
  int used = 0;  // plot columns the label line covers so far
  for (double tick : ticks.values) {
    int column = columnOf(tick, ticks.range, columns, marks);
    std::string label = formatAxisNumber(tick);
    int width = widthOf(label);
    int start = std::min(std::max(column - width / 2, 0), columns - width);
    // One blank at least between two labels; a tick without its label is
    // not marked either.
    if (start < 0 || (used > 0 && start <= used)) continue;
    marked[static_cast<std::size_t>(column)] = true;
    labels += std::string(static_cast<std::size_t>(start - used), ' ');
    labels += label;
    used = start + width;
  }
  std::string axis(static_cast<std::size_t>(indent), ' ');
  axis += strokes.corner;
  for (bool tick : marked) axis += tick ? strokes.xTick : strokes.horizontal;
  lines.push_back(std::move(axis));
  lines.push_back(std::move(labels));
}

// The plot with its y ticks beside it, the x axis and its ticks below.
void appendPlot(std::vector<std::string>& lines, const Chart& chart,
                const Bounds& bounds, const TextLayout& layout,
                const Strokes& strokes) {
  int rows = std::max(layout.plotRows, 1);
  // No more y ticks than rows, so that each has a row of its own.
  AxisTicks yTicks = roundTicks(bounds.y, true, rows);
  AxisTicks xTicks = roundTicks(bounds.x, false);
  Marks marks = chooseMarks(layout);
  std::vector<std::string> labels = yLabels(yTicks, rows, marks);
  int labelWidth = 0;
  for (const std::string& label : labels) {
    labelWidth = std::max(labelWidth, widthOf(label));
  }
  int columns = std::max(layout.width - labelWidth - 2, 8);
  Canvas canvas(columns, rows, marks);
  for (const Series& series : chart.series) {
    drawSeries(canvas, series, Bounds{xTicks.range, yTicks.range},
               marks == Marks::Braille);
  }
  for (int row = 0; row < rows; ++row) {
    const std::string& label = labels[static_cast<std::size_t>(row)];
    std::string line = padLeft(label, labelWidth) + " ";
    line += label.empty() ? strokes.vertical : strokes.tick;
    line += canvas.renderRow(row, layout.colors);
    // No blanks at the line's end.
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(std::move(line));
  }
  appendXAxis(lines, xTicks, labelWidth + 1, columns, marks, strokes);
}

// Charts side by side when the screen is wide: two a row from 160
// columns, three from 240 (`width` keeps one column of the screen spare).
constexpr int kGridGap = 3;

int chartsPerRow(int width) {
  int columns = width + 1;
  return columns >= 240 ? 3 : columns >= 160 ? 2 : 1;
}

// One row of the grid: `count` charts of set `set` from chart `first`.
struct GridRow {
  std::size_t set;
  std::size_t first;
  std::size_t count;
};

std::vector<GridRow> planGrid(const std::vector<ChartSet>& sets, int perRow) {
  std::vector<GridRow> rows;
  for (std::size_t set = 0; set < sets.size(); ++set) {
    std::size_t charts = sets[set].charts.size();
    for (std::size_t first = 0; first < charts; first += perRow) {
      rows.push_back(
          {set, first, std::min<std::size_t>(perRow, charts - first)});
    }
  }
  return rows;
}

TextLayout cellLayout(TextLayout layout) {
  int perRow = chartsPerRow(layout.width);
  layout.width = (layout.width - kGridGap * (perRow - 1)) / perRow;
  return layout;
}

// Lines of a chart at the smallest plot, counted without drawing.
int smallestLines(const Chart& chart, const TextLayout& cell) {
  std::vector<std::string> legend;
  appendLegend(legend, chart, cell);
  int plot = measureChart(chart) ? kMinPlotRows + 2 : 1;
  return static_cast<int>(legend.size()) + plot;
}

// Lines of a grid row with the given plot rows, its empty line included,
// and its set's heading before it when it is the set's first row.
int rowLines(const std::vector<ChartSet>& sets, const GridRow& row,
             const TextLayout& cell) {
  int tallest = 0;
  for (std::size_t i = row.first; i < row.first + row.count; ++i) {
    tallest = std::max(tallest, smallestLines(sets[row.set].charts[i], cell));
  }
  bool heading = row.first == 0 && !sets[row.set].heading.empty();
  return tallest + (cell.plotRows - kMinPlotRows) + 1 + (heading ? 1 : 0);
}

// The charts of a grid row side by side, each padded to the cell's width,
// the row as tall as its tallest chart; then an empty line.
void appendGridRow(std::vector<std::string>& lines,
                   const std::vector<ChartSet>& sets, const GridRow& row,
                   const TextLayout& cell) {
  const ChartSet& set = sets[row.set];
  if (row.first == 0 && !set.heading.empty()) lines.push_back(set.heading);
  std::vector<std::vector<std::string>> drawn;
  std::size_t height = 0;
  for (std::size_t i = row.first; i < row.first + row.count; ++i) {
    drawn.push_back(drawChart(set.charts[i], cell));
    height = std::max(height, drawn.back().size());
  }
  for (std::size_t line = 0; line < height; ++line) {
    std::string text;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
      if (i > 0) {
        text = padRight(text, (cell.width + kGridGap) * static_cast<int>(i));
      }
      if (line < drawn[i].size()) text += drawn[i][line];
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    lines.push_back(std::move(text));
  }
  lines.emplace_back();
}

std::vector<std::string> drawRows(const std::vector<ChartSet>& sets,
                                  const std::vector<GridRow>& rows,
                                  std::size_t count, const TextLayout& cell) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count; ++i) {
    appendGridRow(lines, sets, rows[i], cell);
  }
  return lines;
}

// The grid fitted into `height` lines: plots as tall as lets every row fit,
// from `minRows` to kMaxPlotRows rows. When even the smallest do not fit,
// with `leaveOut` the rows that do and a line saying how many charts are
// left out; without, every chart at the smallest size.
std::vector<std::string> fitGrid(const std::vector<ChartSet>& sets,
                                 TextLayout layout, int height, int minRows,
                                 bool leaveOut) {
  TextLayout cell = cellLayout(layout);
  std::vector<GridRow> rows = planGrid(sets, chartsPerRow(layout.width));
  if (rows.empty()) return {};
  cell.plotRows = minRows;
  int smallest = 0;
  for (const GridRow& row : rows) smallest += rowLines(sets, row, cell);
  if (smallest <= height || !leaveOut) {
    int extra = std::max(height - smallest, 0) / static_cast<int>(rows.size());
    cell.plotRows = std::min(minRows + extra, kMaxPlotRows);
    return drawRows(sets, rows, rows.size(), cell);
  }
  std::size_t shown = 0, charts = 0, total = 0;
  int used = 1;  // the line for the others
  for (const GridRow& row : rows) total += row.count;
  for (const GridRow& row : rows) {
    used += rowLines(sets, row, cell);
    if (used > height) break;
    ++shown;
    charts += row.count;
  }
  std::vector<std::string> lines = drawRows(sets, rows, shown, cell);
  lines.push_back("(" + std::to_string(total - charts) +
                  " more, shown when the stream ends)");
  return lines;
}

}  // namespace

std::string formatAxisNumber(double value) { return formatNumber(value, 4); }
std::string formatLatestNumber(double value) { return formatNumber(value, 6); }

std::vector<std::string> drawChart(const Chart& chart,
                                   const TextLayout& layout) {
  const Strokes& strokes = strokesFor(layout);
  std::vector<std::string> lines;
  appendLegend(lines, chart, layout);
  auto bounds = measureChart(chart);
  if (!bounds) {
    lines.push_back("  (no finite values)");
    return lines;
  }
  appendPlot(lines, chart, *bounds, layout, strokes);
  return lines;
}

std::vector<std::string> drawChartSets(const std::vector<ChartSet>& sets,
                                       const TextLayout& layout) {
  TextLayout cell = cellLayout(layout);
  std::vector<GridRow> rows = planGrid(sets, chartsPerRow(layout.width));
  return drawRows(sets, rows, rows.size(), cell);
}

std::vector<std::string> fitChartSets(const std::vector<ChartSet>& sets,
                                      const TextLayout& layout, int height) {
  return fitGrid(sets, layout, height, kMinPlotRows, true);
}

std::vector<std::string> layoutChartSets(const std::vector<ChartSet>& sets,
                                         const TextLayout& layout, int height) {
  return fitGrid(sets, layout, height, kMinFinalPlotRows, false);
}

}  // namespace charts
