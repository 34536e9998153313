// The charts as drawn text, for small fixed series; the picture's structure.
#include "charts/text_chart.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "charts/sample_charts.h"

namespace {

using charts::Chart;
using charts::Series;
using charts::TextLayout;
using charts_samples::trainAndTest;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Chart single(const char* title, std::vector<std::pair<double, double>> points) {
  Series series("train", 0);
  for (auto [x, y] : points) series.add(x, y);
  return Chart{title, {series}};
}

std::string draw(const Chart& chart, const TextLayout& layout) {
  std::string text;
  for (const std::string& line : charts::drawChart(chart, layout)) {
    text += line + "\n";
  }
  return text;
}

struct DrawCase {
  const char* name;
  Chart chart;
  TextLayout layout;
  const char* expected;
};

constexpr TextLayout kGlyphs{30, 4, false, false};

class DrawnChart : public testing::TestWithParam<DrawCase> {};

TEST_P(DrawnChart, MatchesTheText) {
  EXPECT_EQ(draw(GetParam().chart, GetParam().layout), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Series, DrawnChart,
    testing::Values(
        DrawCase{"rising", single("loss", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}),
                 kGlyphs,
                 "loss  * train 3\n"
                 "3 |                          *\n"
                 "  |                 *\n"
                 "  |         *\n"
                 "0 |*\n"
                 "  +---------------------------\n"
                 "   0                         3\n"},
        DrawCase{"falling", single("loss", {{0, 3}, {1, 2}, {2, 1}, {3, 0}}),
                 kGlyphs,
                 "loss  * train 0\n"
                 "3 |*\n"
                 "  |         *\n"
                 "  |                 *\n"
                 "0 |                          *\n"
                 "  +---------------------------\n"
                 "   0                         3\n"},
        // Flat, in the middle of a range around the value.
        DrawCase{"constant", single("lr", {{100, 0.5}, {200, 0.5}, {300, 0.5}}),
                 kGlyphs,
                 "lr  * train 0.5\n"
                 "0.75 |\n"
                 "     |\n"
                 "     |*           *          *\n"
                 "0.25 |\n"
                 "     +------------------------\n"
                 "      100                  300\n"},
        DrawCase{"one point", single("acc", {{100, 0.9}}), kGlyphs,
                 "acc  * train 0.9\n"
                 "1.35 |\n"
                 "     |\n"
                 "     |            *\n"
                 "0.45 |\n"
                 "     +------------------------\n"
                 "      50                   150\n"},
        // Skipped, and counted beside the latest value.
        DrawCase{"not a number", single("acc", {{1, 1}, {2, kNaN}, {3, 3}}),
                 kGlyphs,
                 "acc  * train 3 (1 not finite)\n"
                 "3 |                          *\n"
                 "  |\n"
                 "  |\n"
                 "1 |*\n"
                 "  +---------------------------\n"
                 "   1                         3\n"},
        DrawCase{"negative", single("delta", {{0, -5}, {1, -1}, {2, -3}}),
                 kGlyphs,
                 "delta  * train -3\n"
                 "-1 |             *\n"
                 "   |\n"
                 "   |                         *\n"
                 "-5 |*\n"
                 "   +--------------------------\n"
                 "    0                        2\n"},
        DrawCase{"huge range",
                 single("h", {{0, -1e300}, {1, 1e300}, {2, 1e-300}}), kGlyphs,
                 "h  * train 1e-300\n"
                 " 1e+300 |          *\n"
                 "        |\n"
                 "        |                    *\n"
                 "-1e+300 |*\n"
                 "        +---------------------\n"
                 "         0                   2\n"},
        // Joined dot to dot, in the series' colour.
        DrawCase{"braille", single("loss", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}),
                 TextLayout{30, 3, true, true},
                 "loss  \x1b[34m⣿\x1b[0m train 3\n"
                 "3 ┤                   \x1b[34m⣀⣀⠤⠤⠔⠒⠊⠉\x1b[0m\n"
                 "  │        \x1b[34m⣀⣀⡠⠤⠤⠔⠒⠒⠊⠉⠉\x1b[0m\n"
                 "0 ┤\x1b[34m⣀⡠⠤⠔⠒⠒⠉⠉\x1b[0m\n"
                 "  └───────────────────────────\n"
                 "   0                         3\n"},
        // Without colours each series has its glyph.
        DrawCase{"two series without colours", trainAndTest(),
                 TextLayout{30, 3, true, false},
                 "acc  * train 2  + test 1\n"
                 "2 ┤+                         *\n"
                 "  │\n"
                 "1 ┤*                         +\n"
                 "  └───────────────────────────\n"
                 "   1                         2\n"},
        // The legend wraps; the plot keeps its smallest width.
        DrawCase{"narrow terminal", trainAndTest(),
                 TextLayout{12, 3, false, false},
                 "acc\n"
                 "   * train 2\n"
                 "   + test 1\n"
                 "2 |+       *\n"
                 "  |\n"
                 "1 |*       +\n"
                 "  +---------\n"
                 "   1       2\n"},
        DrawCase{"no finite value", single("x", {{1, kNaN}}), kGlyphs,
                 "x  * train - (1 not finite)\n"
                 "  (no finite values)\n"}),
    [](const testing::TestParamInfo<DrawCase>& info) {
      std::string name;
      for (const char* c = info.param.name; *c; ++c) {
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      }
      return name;
    });

Chart manyPoints(std::size_t count) {
  Series series("train", 0);
  for (std::size_t i = 0; i < count; ++i) {
    series.add(static_cast<double>(i), std::sin(static_cast<double>(i) / 500));
  }
  return Chart{"wave", {series}};
}

TEST(DrawnChart, TenThousandPointsFillEveryColumn) {
  auto lines =
      charts::drawChart(manyPoints(10000), TextLayout{40, 6, true, false});
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "wave  * train 0.912127");
  // Every column of the plot has a point in some row.
  // The plot starts after "-1 " and the axis: 40 - 4 columns.
  std::vector<bool> used(36, false);
  for (int row = 1; row <= 6; ++row) {
    const std::string& line = lines[static_cast<std::size_t>(row)];
    std::size_t start = line.find("┤") != std::string::npos
                            ? line.find("┤") + 3
                            : line.find("│") + 3;
    for (std::size_t i = start; i < line.size(); ++i) {
      if (line[i] == '*') used[i - start] = true;
    }
  }
  for (std::size_t column = 0; column < used.size(); ++column) {
    EXPECT_TRUE(used[column]) << column;
  }
  EXPECT_EQ(lines[8], "    0                               9999");
}

TEST(DrawnChart, OnePointSeries) {
  EXPECT_EQ(draw(manyPoints(1), kGlyphs),
            "wave  * train 0\n"
            " 1 |\n"
            "   |\n"
            "   |             *\n"
            "-1 |\n"
            "   +--------------------------\n"
            "    -1                       1\n");
}

std::vector<charts::ChartSet> setOf(int charts) {
  charts::ChartSet set;
  for (int i = 0; i < charts; ++i) {
    set.charts.push_back(single("m", {{0, 0}, {1, 1}}));
  }
  return {set};
}

TEST(FittedCharts, GrowToTheScreen) {
  TextLayout layout{40, 0, false, false};
  // Two charts of 1 legend + rows + 2 axis lines + 1 empty line each.
  auto lines = charts::fitChartSets(setOf(2), layout, 23);
  EXPECT_EQ(lines.size(), 2u * (1 + 7 + 2 + 1));
  lines = charts::fitChartSets(setOf(1), layout, 200);
  EXPECT_EQ(lines.size(), 1u + charts::kMaxPlotRows + 2 + 1);
}

TEST(FittedCharts, LeaveOutWhatDoesNotFit) {
  TextLayout layout{40, 0, false, false};
  auto lines = charts::fitChartSets(setOf(3), layout, 16);
  // Two charts of the smallest size (7 lines each) fit with the note.
  ASSERT_EQ(lines.size(), 2u * 7 + 1);
  EXPECT_EQ(lines.back(), "(1 more, shown when the stream ends)");
}

}  // namespace
