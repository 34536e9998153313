/*
 * Tests writeSvg and writeHtml on the shared two-series chart. It covers XML escaping of titles,
 * one stroke colour per series, and the data-chart and data-series attributes on series and legend
 * groups. It also checks that the page's chart data, unlike the SVG, sits in a script element that
 * a series name cannot close early.
 */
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
  // Every XML-special character plus a control byte, which must not reach the output.
  chart.title = "a<b>&\"c\"\x01";
  std::string svg = charts::writeSvg("run <1>", {{"", {chart}}});
  EXPECT_NE(svg.find("<title>run &lt;1&gt;</title>"), std::string::npos);
  // The byte \x01 comes out as the UTF-8 replacement character.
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

TEST(Svg, PageHasItsScriptAndDataButSvgHasNone) {
  std::vector<charts::ChartSet> sets{{"", {trainAndTest()}}};
  std::string svg = charts::writeSvg("run", sets);
  EXPECT_EQ(svg.find("<script"), std::string::npos);
  EXPECT_NE(svg.find("<g class=\"series\" data-chart=\"0\" data-series=\"1\">"),
            std::string::npos);
  EXPECT_NE(svg.find("<g class=\"legend-entry\" data-chart=\"0\" "
                     "data-series=\"0\">"),
            std::string::npos);
  Chart hostile = trainAndTest();
  // A series name that would end the script element if it were written raw.
  hostile.series[0] = charts::Series("</script><b>&", 0);
  hostile.series[0].add(1, 0.5);
  std::string html = charts::writeHtml("run", {{"", {hostile}}});
  // The data travels as JSON whose texts cannot end the script element.
  std::size_t data = html.find("id=\"ml-chart-data\">");
  ASSERT_NE(data, std::string::npos);
  // Spans from the data element's opening tag to the first </script> after it; an unescaped name
  // would cut this short, and the escaped form would not be found.
  std::string json = html.substr(data, html.find("</script>", data) - data);
  EXPECT_NE(json.find("\\u003c/script\\u003e\\u003cb\\u003e\\u0026"),
            std::string::npos);
  EXPECT_NE(json.find("\"points\":[[1,0.5]]"), std::string::npos);
  EXPECT_NE(html.find("<script>//<![CDATA["), std::string::npos);
}

}  // namespace
