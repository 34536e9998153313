// The charts as drawn text, for small fixed series; the picture's structure.
#include "charts/text_chart.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "charts/canvas.h"
#include "charts/sample_charts.h"

namespace {

using charts::Chart;
using charts::Series;
using charts::TextLayout;
using charts_samples::trainAndTest;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Makes a series named train with style 0; the points go through add, so Series's own sorting and
// skipping apply to the drawings.
Chart single(const char* title, std::vector<std::pair<double, double>> points) {
  Series series("train", 0);
  for (auto [x, y] : points) series.add(x, y);
  return Chart{title, {series}};
}

// Ends each line with a newline, so a drawing compares, and prints on failure, as one string.
std::string draw(const Chart& chart, const TextLayout& layout) {
  std::string text;
  for (const std::string& line : charts::drawChart(chart, layout)) {
    text += line + "\n";
  }
  return text;
}

// The name serves only to build the generated test name.
struct DrawCase {
  const char* name;
  Chart chart;
  TextLayout layout;
  const char* expected;
};

// Makes a plot 30 columns wide with 4 plot rows, as the drawings show; with both flags off, the
// axes and glyphs are ASCII and uncoloured. The cases below show what the flags do: the first
// gives box-drawing axes, and with the second also set the series are drawn in coloured braille.
constexpr TextLayout kGlyphs{30, 4, false, false};

class DrawnChart : public testing::TestWithParam<DrawCase> {};

TEST_P(DrawnChart, MatchesTheText) {
  EXPECT_EQ(draw(GetParam().chart, GetParam().layout), GetParam().expected);
}

// Each drawing is compared whole. A flat or single-point series is drawn inside a range widened
// around it, as with 0.5 on a 0.2 to 0.8 axis. The NaN point is left out, so x spans 1 to 3, and a
// row without a tick keeps only its axis bar. At width 12, the legend moves below the title.
INSTANTIATE_TEST_SUITE_P(
    Series, DrawnChart,
    testing::Values(
        DrawCase{"rising", single("loss", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}),
                 kGlyphs,
                 "loss  * train 3\n"
                 "3 |                          *\n"
                 "2 |                 *\n"
                 "1 |         *\n"
                 "0 |*\n"
                 "  ++--------+-------+--------+\n"
                 "   0        1       2        3\n"},
        DrawCase{"falling", single("loss", {{0, 3}, {1, 2}, {2, 1}, {3, 0}}),
                 kGlyphs,
                 "loss  * train 0\n"
                 "3 |*\n"
                 "2 |         *\n"
                 "1 |                 *\n"
                 "0 |                          *\n"
                 "  ++--------+-------+--------+\n"
                 "   0        1       2        3\n"},
        // Flat, in the middle of a range around the value.
        DrawCase{"constant", single("lr", {{100, 0.5}, {200, 0.5}, {300, 0.5}}),
                 kGlyphs,
                 "lr  * train 0.5\n"
                 "0.8 |\n"
                 "0.6 |\n"
                 "0.4 |*           *           *\n"
                 "0.2 |\n"
                 "    ++-----+-----+-----+-----+\n"
                 "     100  150   200   250  300\n"},
        DrawCase{"one point", single("acc", {{100, 0.9}}), kGlyphs,
                 "acc  * train 0.9\n"
                 "1.5 |\n"
                 "  1 |            *\n"
                 "0.5 |\n"
                 "  0 |\n"
                 "    +--+----+----+----+----+--\n"
                 "      60   80   100  120  140\n"},
        // Skipped, and counted beside the latest value.
        DrawCase{"not a number", single("acc", {{1, 1}, {2, kNaN}, {3, 3}}),
                 kGlyphs,
                 "acc  * train 3 (1 not finite)\n"
                 "3 |                          *\n"
                 "  |\n"
                 "2 |\n"
                 "1 |*\n"
                 "  ++------+-----+------+-----+\n"
                 "   1     1.5    2     2.5    3\n"},
        DrawCase{"negative", single("delta", {{0, -5}, {1, -1}, {2, -3}}),
                 kGlyphs,
                 "delta  * train -3\n"
                 " 0 |\n"
                 "-2 |             *\n"
                 "-4 |                         *\n"
                 "-6 |*\n"
                 "   ++-----+------+-----+-----+\n"
                 "    0    0.5     1    1.5    2\n"},
        DrawCase{"huge range",
                 single("h", {{0, -1e300}, {1, 1e300}, {2, 1e-300}}), kGlyphs,
                 "h  * train 1e-300\n"
                 " 1e+300 |          *\n"
                 "        |\n"
                 "      0 |                    *\n"
                 "-1e+300 |*\n"
                 "        ++----+----+----+----+\n"
                 "         0   0.5   1   1.5   2\n"},
        // Joined dot to dot, in the series' colour.
        DrawCase{"braille", single("loss", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}),
                 TextLayout{30, 3, true, true},
                 "loss  \x1b[34m⠒⠒⠒⠒\x1b[0m train 3\n"
                 "4 ┤                         \x1b[34m⣀⣀\x1b[0m\n"
                 "2 ┤           \x1b[34m⢀⣀⣀⣀⡠⠤⠤⠤⠒⠒⠒⠉⠉⠉\x1b[0m\n"
                 "0 ┤\x1b[34m⣀⡠⠤⠤⠔⠒⠒⠊⠉⠉⠉⠁\x1b[0m\n"
                 "  └┬────────┬───────┬────────┬\n"
                 "   0        1       2        3\n"},
        // Without colours each series has its glyph.
        DrawCase{"two series without colours", trainAndTest(),
                 TextLayout{30, 3, true, false},
                 "acc  * train 2  + test 1\n"
                 "  2 ┤+                       *\n"
                 "1.5 ┤\n"
                 "  1 ┤*                       +\n"
                 "    └┬─────┬─────┬─────┬─────┬\n"
                 "     1   1.25   1.5  1.75    2\n"},
        // The legend wraps; the plot keeps its smallest width.
        DrawCase{"narrow terminal", trainAndTest(),
                 TextLayout{12, 3, false, false},
                 "acc\n"
                 "   * train 2\n"
                 "   + test 1\n"
                 "  2 |+      *\n"
                 "1.5 |\n"
                 "  1 |*      +\n"
                 "    ++---+--+\n"
                 "     1  1.5 2\n"},
        DrawCase{"no finite value", single("x", {{1, kNaN}}), kGlyphs,
                 "x  * train - (1 not finite)\n"
                 "  (no finite values)\n"}),
    [](const testing::TestParamInfo<DrawCase>& info) {
      // Turns a case name into a valid test name, so "one point" becomes one_point; the cast keeps
      // isalnum defined for bytes above 127.
      std::string name;
      for (const char* c = info.param.name; *c; ++c) {
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      }
      return name;
    });

// Samples sin(i / 500) at x = 0, 1, ..., count - 1. With 10000 points this covers about three
// periods, and with one point it gives just (0, 0).
Chart manyPoints(std::size_t count) {
  Series series("train", 0);
  for (std::size_t i = 0; i < count; ++i) {
    series.add(static_cast<double>(i), std::sin(static_cast<double>(i) / 500));
  }
  return Chart{"wave", {series}};
}

// Nine lines: the legend, 6 plot rows, the x axis and its labels; 0.912127 is sin(9999 / 500), the
// value of the last point.
TEST(DrawnChart, TenThousandPointsFillEveryColumn) {
  auto lines =
      charts::drawChart(manyPoints(10000), TextLayout{40, 6, true, false});
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "wave  * train 0.912127");
  // Every column of the plot has a point in some row (the plot starts
  // after the y labels and the axis).
  std::size_t start = lines[1].find("┤") + 3;
  // The character ┤ is three bytes in UTF-8, so start is the byte of the first plot column. Its
  // byte position equals its screen column because the labels before it are ASCII. One more column
  // is taken out of the 40 for ┤ itself.
  std::size_t columns = 40 - lines[1].find("┤") - 1;
  std::vector<bool> used(columns, false);
  for (int row = 1; row <= 6; ++row) {
    const std::string& line = lines[static_cast<std::size_t>(row)];
    // Rows without a tick label draw │, also three bytes, in place of ┤; every row must start its
    // plot at the same byte.
    std::size_t at = line.find("┤") != std::string::npos ? line.find("┤") + 3
                                                         : line.find("│") + 3;
    ASSERT_EQ(at, start);
    for (std::size_t i = at; i < line.size(); ++i) {
      if (line[i] == '*') used[i - at] = true;
    }
  }
  // Guards the check below against a plot squeezed to only a few columns.
  EXPECT_GE(columns, 30u);
  for (std::size_t column = 0; column < used.size(); ++column) {
    EXPECT_TRUE(used[column]) << column;
  }
  // Round ticks on the x axis, within the iterations drawn.
  EXPECT_EQ(lines[8], "      0    2000  4000   6000  8000");
}

// A single point at (0, 0) gets both axes widened to -1 to 1 around it, unlike the single 0.9 at x
// 100 above, whose x axis spans 60 to 140.
TEST(DrawnChart, OnePointSeries) {
  EXPECT_EQ(draw(manyPoints(1), kGlyphs),
            "wave  * train 0\n"
            " 1 |\n"
            "   |\n"
            " 0 |             *\n"
            "-1 |\n"
            "   ++-----+------+-----+-----+\n"
            "    -1  -0.5     0    0.5    1\n");
}

// Builds one set of `charts` equal charts titled m, each holding a rising two-point series.
std::vector<charts::ChartSet> setOf(int charts) {
  charts::ChartSet set;
  for (int i = 0; i < charts; ++i) {
    set.charts.push_back(single("m", {{0, 0}, {1, 1}}));
  }
  return {set};
}

TEST(FittedCharts, GrowToTheScreen) {
  // Rows 0 in the layout leaves the height to fitChartSets. With 23 lines, each of two charts gets
  // 11 lines, 22 in all, which means 7 plot rows each. One chart on 200 lines stops at
  // kMaxPlotRows.
  TextLayout layout{40, 0, false, false};
  // Two charts of 1 legend + rows + 2 axis lines + 1 empty line each.
  auto lines = charts::fitChartSets(setOf(2), layout, 23);
  EXPECT_EQ(lines.size(), 2u * (1 + 7 + 2 + 1));
  lines = charts::fitChartSets(setOf(1), layout, 200);
  EXPECT_EQ(lines.size(), 1u + charts::kMaxPlotRows + 2 + 1);
}

TEST(FittedCharts, LeaveOutWhatDoesNotFit) {
  TextLayout layout{40, 0, false, false};
  // Three charts at the smallest size need 21 lines. The 16 available hold two charts of 7 lines
  // plus the note, 15 in all, and the third chart is counted in the note instead.
  auto lines = charts::fitChartSets(setOf(3), layout, 16);
  // Two charts of the smallest size (7 lines each) fit with the note.
  ASSERT_EQ(lines.size(), 2u * 7 + 1);
  EXPECT_EQ(lines.back(), "(1 more, shown when the stream ends)");
}

// lines[0] holds the legend line of the first row of charts side by side, so counting "m  *" there
// counts the charts per row; no line may pass the width.
TEST(ChartGrid, SideBySideOnWideScreens) {
  // Two charts a row from 160 columns, three from 240 (the layout keeps one
  // column of the screen spare).
  for (auto [width, perRow] :
       {std::pair{158, 1}, {159, 2}, {238, 2}, {239, 3}}) {
    auto lines =
        charts::drawChartSets(setOf(3), TextLayout{width, 3, false, false});
    int legends = 0;
    for (std::size_t at = lines[0].find("m  *"); at != std::string::npos;
         at = lines[0].find("m  *", at + 1)) {
      ++legends;
    }
    EXPECT_EQ(legends, perRow) << width;
    for (const std::string& line : lines) {
      EXPECT_LE(static_cast<int>(line.size()), width) << width;
    }
  }
}

TEST(ChartGrid, ChartsDrawnOnceFitTheScreenButNotBelowTheirSmallest) {
  // Unlike fitChartSets, nothing is left out. With 59 lines, four charts get 10 plot rows each (14
  // lines each, 56 in all; 11 rows would need 60). With 39 lines, all nine charts are still drawn
  // at kMinFinalPlotRows.
  TextLayout layout{100, 0, false, false};
  // Four charts of 1 legend + rows + 2 axis lines + 1 empty line.
  auto lines = charts::layoutChartSets(setOf(4), layout, 59);
  EXPECT_EQ(lines.size(), 4u * (1 + 10 + 2 + 1));
  lines = charts::layoutChartSets(setOf(9), layout, 39);
  EXPECT_EQ(lines.size(), 9u * (1 + charts::kMinFinalPlotRows + 2 + 1));
}

// Each of eight styles' stroke samples is compared with every earlier one, so any two styles
// differ.
TEST(ChartLegend, BrailleSeriesDifferByTheirDashes) {
  std::vector<std::string> samples;
  for (int style = 0; style < 8; ++style) {
    samples.push_back(charts::strokeSample(style));
    for (int other = 0; other < style; ++other) {
      EXPECT_NE(samples[other], samples.back()) << other << " " << style;
    }
  }
  EXPECT_EQ(samples[0], "⠒⠒⠒⠒");
}

}  // namespace
