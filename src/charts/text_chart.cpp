#include "charts/text_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "charts/canvas.h"
#include "terminal/width.h"

namespace charts {

namespace {

struct Strokes {
  const char* vertical;
  const char* tick;
  const char* corner;
  const char* horizontal;
  const char* swatch;  // the legend's mark of a braille series
};

constexpr Strokes kUnicodeStrokes{"\u2502", "\u2524", "\u2514", "\u2500",
                                  "\u28ff"};
constexpr Strokes kAsciiStrokes{"|", "|", "+", "-", "#"};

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

std::string repeat(const char* piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

const Strokes& strokesFor(const TextLayout& layout) {
  return layout.unicode ? kUnicodeStrokes : kAsciiStrokes;
}

Marks chooseMarks(const TextLayout& layout) {
  return layout.unicode && layout.colors ? Marks::Braille : Marks::Glyphs;
}

std::string legendEntry(const Series& series, const TextLayout& layout,
                        const Strokes& strokes) {
  std::string mark = chooseMarks(layout) == Marks::Braille
                         ? std::string(strokes.swatch)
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
                  const TextLayout& layout, const Strokes& strokes) {
  std::string line = chart.title;
  for (const Series& series : chart.series) {
    std::string entry = legendEntry(series, layout, strokes);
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

// The plot, its y labels at the top and bottom rows, the x axis and the x
// range below it.
void appendPlot(std::vector<std::string>& lines, const Chart& chart,
                const Bounds& bounds, const TextLayout& layout,
                const Strokes& strokes) {
  std::string high = formatAxisNumber(bounds.y.high);
  std::string low = formatAxisNumber(bounds.y.low);
  int labelWidth = std::max(widthOf(high), widthOf(low));
  int columns = std::max(layout.width - labelWidth - 2, 8);
  int rows = std::max(layout.plotRows, 1);
  Marks marks = chooseMarks(layout);
  Canvas canvas(columns, rows, marks);
  for (const Series& series : chart.series) {
    drawSeries(canvas, series, bounds, marks == Marks::Braille);
  }
  for (int row = 0; row < rows; ++row) {
    bool top = row == 0, last = row == rows - 1;
    std::string label = top ? high : last ? low : std::string();
    std::string line = padLeft(label, labelWidth) + " ";
    line += top || last ? strokes.tick : strokes.vertical;
    line += canvas.renderRow(row, layout.colors);
    // No blanks at the line's end.
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(std::move(line));
  }
  lines.push_back(std::string(static_cast<std::size_t>(labelWidth) + 1, ' ') +
                  strokes.corner + repeat(strokes.horizontal, columns));
  std::string left = formatAxisNumber(bounds.x.low);
  std::string right = formatAxisNumber(bounds.x.high);
  std::string axis(static_cast<std::size_t>(labelWidth) + 2, ' ');
  axis += left;
  int gap = columns - widthOf(left) - widthOf(right);
  if (gap >= 1) axis += std::string(static_cast<std::size_t>(gap), ' ') + right;
  lines.push_back(std::move(axis));
}

// Lines of the sets, each chart drawn with `rowsOf(chart index)` rows; only
// the first `count` charts.
std::vector<std::string> drawSets(const std::vector<ChartSet>& sets,
                                  TextLayout layout, std::size_t count) {
  std::vector<std::string> lines;
  std::size_t drawn = 0;
  for (const ChartSet& set : sets) {
    if (drawn >= count) break;
    if (!set.heading.empty()) lines.push_back(set.heading);
    for (const Chart& chart : set.charts) {
      if (drawn++ >= count) break;
      auto chartLines = drawChart(chart, layout);
      lines.insert(lines.end(), chartLines.begin(), chartLines.end());
      lines.emplace_back();
    }
  }
  return lines;
}

std::size_t countCharts(const std::vector<ChartSet>& sets) {
  std::size_t count = 0;
  for (const ChartSet& set : sets) count += set.charts.size();
  return count;
}

}  // namespace

std::string formatAxisNumber(double value) { return formatNumber(value, 4); }
std::string formatLatestNumber(double value) { return formatNumber(value, 6); }

std::vector<std::string> drawChart(const Chart& chart,
                                   const TextLayout& layout) {
  const Strokes& strokes = strokesFor(layout);
  std::vector<std::string> lines;
  appendLegend(lines, chart, layout, strokes);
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
  return drawSets(sets, layout, countCharts(sets));
}

std::vector<std::string> fitChartSets(const std::vector<ChartSet>& sets,
                                      TextLayout layout, int height) {
  std::size_t total = countCharts(sets);
  if (total == 0) return {};
  // Lines at the smallest size, counted without drawing: every chart then
  // grows by the same number of rows.
  layout.plotRows = kMinPlotRows;
  std::vector<int> sizes;  // lines of each chart with its empty line
  int smallest = 0;
  for (const ChartSet& set : sets) {
    if (!set.heading.empty()) ++smallest;
    for (const Chart& chart : set.charts) {
      std::vector<std::string> legend;
      appendLegend(legend, chart, layout, strokesFor(layout));
      int plot = measureChart(chart) ? kMinPlotRows + 2 : 1;
      sizes.push_back(static_cast<int>(legend.size()) + plot + 1);
      smallest += sizes.back();
    }
  }
  if (smallest <= height) {
    int extra = (height - smallest) / static_cast<int>(total);
    layout.plotRows = std::min(kMinPlotRows + extra, kMaxPlotRows);
    return drawSets(sets, layout, total);
  }
  // The charts that fit at the smallest size, and a line for the others.
  std::size_t shown = 0;
  int used = 1;  // the line for the others
  bool full = false;
  for (const ChartSet& set : sets) {
    int heading = set.heading.empty() ? 0 : 1;
    for (std::size_t i = 0; i < set.charts.size() && !full; ++i) {
      int size = sizes[shown] + (i == 0 ? heading : 0);
      full = used + size > height;
      if (full) break;
      used += size;
      ++shown;
    }
  }
  std::vector<std::string> lines = drawSets(sets, layout, shown);
  lines.push_back("(" + std::to_string(total - shown) +
                  " more, shown when the stream ends)");
  return lines;
}

}  // namespace charts
