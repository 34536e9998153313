#include "charts/svg_chart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charts/sample_charts.h"

namespace {

using charts::Chart;
using charts_samples::trainAndTest;

TEST(Svg, EscapesTextsAndDrawsEverySeries) {
  Chart chart = trainAndTest();
  chart.title = "a<b>&\"c\"\x01";
  std::string svg = charts::writeSvg("run <1>", {{"", {chart}}});
  EXPECT_NE(svg.find("<title>run &lt;1&gt;</title>"), std::string::npos);
  EXPECT_NE(svg.find(">a&lt;b&gt;&amp;&quot;c&quot;\xEF\xBF\xBD</text>"),
            std::string::npos);
  EXPECT_EQ(svg.find("\x01"), std::string::npos);
  EXPECT_NE(svg.find("stroke=\"" + std::string(charts::styleColor(0))),
            std::string::npos);
  EXPECT_NE(svg.find("stroke=\"" + std::string(charts::styleColor(1))),
            std::string::npos);
  std::string html = charts::writeHtml("run", {{"", {chart}}});
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(html.find("<svg xmlns=\"http://www.w3.org/2000/svg\""),
            std::string::npos);
}

TEST(Svg, TicksAreRoundNumbersInTheRange) {
  EXPECT_EQ(charts::chooseTicks({0, 1}, 5),
            (std::vector<double>{0, 0.2, 0.4, 0.6000000000000001, 0.8, 1}));
  EXPECT_EQ(charts::chooseTicks({95, 605}, 8),
            (std::vector<double>{100, 200, 300, 400, 500, 600}));
  auto huge = charts::chooseTicks({-1e308, 1e308}, 5);
  EXPECT_GE(huge.size(), 2u);
  EXPECT_LE(huge.size(), 16u);
}

}  // namespace
