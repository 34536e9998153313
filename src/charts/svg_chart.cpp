/*
 * Renders chart sets as an SVG picture: a page title, optional set headings, and one fixed-height
 * panel per chart with legend, grid, ticks, polylines and dots. drawSvg lays panels from top to
 * bottom and records, for each chart, the Frame that maps data onto pixels. writeHtml turns those
 * records into JSON beside the inline SVG, so the page's script can find charts and points by
 * panel index. All text passes through escapeXml, and all coordinates are printed with two
 * decimals.
 */
#include "charts/svg_chart.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "charts/page_script.h"
#include "charts/text_chart.h"
#include "charts/ticks.h"
#include "util/json_text.h"

namespace charts {

namespace {

// styleColor picks from this table by style modulo its size, so styles wrap around.
constexpr const char* kColors[] = {"#1f77b4", "#ff7f0e", "#2ca02c",
                                   "#d62728", "#9467bd", "#17becf"};

constexpr int kWidth = 880;
constexpr int kLeft = 84;
constexpr int kRight = 28;
constexpr int kTitleHeight = 44;
constexpr int kHeadingHeight = 30;
constexpr int kPanelTop = 46;  // panel title and legend above the plot
constexpr int kPlotHeight = 180;
constexpr int kPanelBottom = 44;  // x labels below the plot
// 46 + 180 + 44 = 270 pixels per chart. drawSvg uses this both to size the picture and to step
// down the page.
constexpr int kPanelHeight = kPanelTop + kPlotHeight + kPanelBottom;
// Points get a dot of their own up to this many in a series.
constexpr std::size_t kMarkedPoints = 60;

std::string coordinate(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return buffer;
}

std::string number(int value) { return std::to_string(value); }

// Maps data to pixels through the bounds' Range::position. y is flipped because SVG grows
// downwards: with top 46 and height 180, a value at position 0.25 lands at 46 + 0.75 * 180 = 181.
struct Frame {
  double left, top, width, height;
  Bounds bounds;

  double toX(double x) const { return left + bounds.x.position(x) * width; }
  double toY(double y) const {
    return top + (1 - bounds.y.position(y)) * height;
  }
};

void appendText(std::string& out, double x, double y, std::string_view anchor,
                std::string_view cssClass, std::string_view text) {
  out += "<text x=\"" + coordinate(x) + "\" y=\"" + coordinate(y) +
         "\" text-anchor=\"" + std::string(anchor) + "\" class=\"" +
         std::string(cssClass) + "\">" + escapeXml(text) + "</text>\n";
}

void appendLine(std::string& out, double x1, double y1, double x2, double y2,
                std::string_view cssClass) {
  out += "<line x1=\"" + coordinate(x1) + "\" y1=\"" + coordinate(y1) +
         "\" x2=\"" + coordinate(x2) + "\" y2=\"" + coordinate(y2) +
         "\" class=\"" + std::string(cssClass) + "\"/>\n";
}

void appendGridAndTicks(std::string& out, const Frame& frame) {
  double right = frame.left + frame.width;
  double bottom = frame.top + frame.height;
  // Each y tick gets a grid line across, a 5-pixel mark left of the axis and a right-aligned
  // label. Each x tick gets the same below the plot, with a centred label.
  for (double tick : chooseTicks(frame.bounds.y, 5)) {
    double y = frame.toY(tick);
    appendLine(out, frame.left, y, right, y, "grid");
    appendLine(out, frame.left - 5, y, frame.left, y, "axis");
    appendText(out, frame.left - 8, y + 4, "end", "tick",
               formatAxisNumber(tick));
  }
  for (double tick : chooseTicks(frame.bounds.x, 8)) {
    double x = frame.toX(tick);
    appendLine(out, x, frame.top, x, bottom, "grid");
    appendLine(out, x, bottom, x, bottom + 5, "axis");
    appendText(out, x, bottom + 19, "middle", "tick", formatAxisNumber(tick));
  }
  appendLine(out, frame.left, frame.top, frame.left, bottom, "axis");
  appendLine(out, frame.left, bottom, right, bottom, "axis");
}

// Where each chart was drawn, for the page's script.
struct Panel {
  // Points into the caller's sets, so panels must not outlive them.
  const Chart* chart;
  std::optional<Frame> frame;  // none when the chart has no finite value
};

// The chart number is the panel's index in drawSvg's order, which is also its position in
// describePanels' array. The script relies on the two matching.
std::string groupAttributes(std::size_t chart, std::size_t series) {
  return "data-chart=\"" + std::to_string(chart) + "\" data-series=\"" +
         std::to_string(series) + "\"";
}

void appendSeries(std::string& out, const Frame& frame, const Series& series,
                  const std::string& group) {
  const auto& points = series.points();
  if (points.empty()) return;
  std::string color = styleColor(series.style());
  out += "<g class=\"series\" " + group + ">\n";
  // Closes the group on every return, including the early one past kMarkedPoints.
  struct Closing {
    std::string& out;
    ~Closing() { out += "</g>\n"; }
  } closing{out};
  if (points.size() > 1) {
    out += "<polyline fill=\"none\" stroke=\"" + color +
           "\" stroke-width=\"2\" stroke-linejoin=\"round\" points=\"";
    // Each point is written straight into a stack buffer. x may use up to byte 39, leaving the
    // rest for the comma and y, and a space separates points.
    char buffer[80];
    for (std::size_t i = 0; i < points.size(); ++i) {
      char* end = buffer;
      if (i > 0) *end++ = ' ';
      end = std::to_chars(end, buffer + 39, frame.toX(points[i].x),
                          std::chars_format::fixed, 2)
                .ptr;
      *end++ = ',';
      end = std::to_chars(end, buffer + sizeof buffer, frame.toY(points[i].y),
                          std::chars_format::fixed, 2)
                .ptr;
      out.append(buffer, end);
    }
    out += "\"/>\n";
  }
  // Dense series get only the line. A single point has no line and always gets its dot.
  if (points.size() > kMarkedPoints) return;
  for (const Point& point : points) {
    out += "<circle cx=\"" + coordinate(frame.toX(point.x)) + "\" cy=\"" +
           coordinate(frame.toY(point.y)) + "\" r=\"3.5\" fill=\"" + color +
           "\"/>\n";
  }
}

// The legend in one row right of the panel's title: a swatch, the label,
// the latest value, and how many values were not finite.
void appendPanelLegend(std::string& out, const Chart& chart, std::size_t index,
                       double x, double y) {
  for (std::size_t i = 0; i < chart.series.size(); ++i) {
    const Series& series = chart.series[i];
    std::string text = series.label() + " ";
    text += series.latest() ? formatLatestNumber(*series.latest()) : "-";
    if (series.skipped() > 0) {
      text += " (" + std::to_string(series.skipped()) + " not finite)";
    }
    out += "<g class=\"legend-entry\" " + groupAttributes(index, i) + ">\n";
    out += "<rect x=\"" + coordinate(x) + "\" y=\"" + coordinate(y - 10) +
           "\" width=\"14\" height=\"10\" fill=\"" +
           styleColor(series.style()) + "\"/>\n";
    appendText(out, x + 19, y, "start", "legend", text);
    out += "</g>\n";
    // An estimate of the text's width: the picture has no font metrics.
    x += 19 + 7.2 * static_cast<double>(text.size()) + 22;
  }
}

Panel appendPanel(std::string& out, const Chart& chart, std::size_t index,
                  double top) {
  appendText(out, kLeft, top + 20, "start", "panel", chart.title);
  // The legend starts after an estimate of the title's width, at 9.5 pixels a byte for its larger
  // font.
  appendPanelLegend(out, chart, index,
                    kLeft + 16 + 9.5 * static_cast<double>(chart.title.size()),
                    top + 20);
  double plotTop = top + kPanelTop;
  double width = kWidth - kLeft - kRight;
  auto bounds = measureChart(chart);
  if (!bounds) {
    appendText(out, kLeft + width / 2, plotTop + kPlotHeight / 2.0, "middle",
               "tick", "no finite values");
    // No frame is recorded, so describePanels writes null for this panel.
    return {&chart, std::nullopt};
  }
  // A little room above and below, so no line runs along the frame.
  double pad = (bounds->y.high / 2 - bounds->y.low / 2) / 10;
  // The halves make pad a twentieth of the span: [0, 10] gives 0.5 and becomes [-0.5, 10.5].
  // Padding that would overflow is skipped, and the plain range is kept.
  if (std::isfinite(bounds->y.low - pad) &&
      std::isfinite(bounds->y.high + pad)) {
    bounds->y = {bounds->y.low - pad, bounds->y.high + pad};
  }
  Frame frame{kLeft, plotTop, width, kPlotHeight, *bounds};
  appendGridAndTicks(out, frame);
  appendText(out, kLeft + width / 2, plotTop + kPlotHeight + 38, "middle",
             "tick", "iteration");
  for (std::size_t i = 0; i < chart.series.size(); ++i) {
    appendSeries(out, frame, chart.series[i], groupAttributes(index, i));
  }
  return {&chart, frame};
}

// The SVG document, and where its charts were drawn.
std::string drawSvg(std::string_view title, const std::vector<ChartSet>& sets,
                    std::vector<Panel>& panels) {
  // The height is summed before drawing, in the same order as the loop below. One set with a
  // heading and two charts gives 44 + 30 + 540 + 10 = 624.
  int height = kTitleHeight;
  for (const ChartSet& set : sets) {
    if (!set.heading.empty()) height += kHeadingHeight;
    height += kPanelHeight * static_cast<int>(set.charts.size());
  }
  height += 10;
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    number(kWidth) + "\" height=\"" + number(height) +
                    "\" viewBox=\"0 0 " + number(kWidth) + " " +
                    number(height) + "\" font-family=\"sans-serif\">\n";
  out += "<title>" + escapeXml(title) + "</title>\n";
  out +=
      "<style>.title{font-size:20px;font-weight:bold;fill:#222}"
      ".heading{font-size:16px;font-weight:bold;fill:#333}"
      ".panel{font-size:16px;font-weight:bold;fill:#222}"
      ".legend{font-size:13px;fill:#333}.tick{font-size:12px;fill:#555}"
      ".grid{stroke:#e3e3e3;stroke-width:1}"
      ".axis{stroke:#444;stroke-width:1}</style>\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  appendText(out, 16, 30, "start", "title", title);
  double top = kTitleHeight;
  for (const ChartSet& set : sets) {
    if (!set.heading.empty()) {
      appendText(out, 16, top + 20, "start", "heading", set.heading);
      top += kHeadingHeight;
    }
    for (const Chart& chart : set.charts) {
      // panels.size() before the push is this chart's index across every set.
      panels.push_back(appendPanel(out, chart, panels.size(), top));
      top += kPanelHeight;
    }
  }
  out += "</svg>\n";
  return out;
}

// The charts' frames and points as JSON for the page's script (texts
// escaped so that the JSON may stand inside the page as it is).
std::string describePanels(const std::vector<Panel>& panels) {
  std::string out = "[";
  for (std::size_t c = 0; c < panels.size(); ++c) {
    const Panel& panel = panels[c];
    if (c > 0) out += ",";
    // A null keeps every later chart at its index.
    if (!panel.frame) {
      out += "null";
      continue;
    }
    const Frame& f = *panel.frame;
    auto num = [](double v) { return util::formatJsonNumber(v); };
    out += "{\"left\":" + num(f.left) + ",\"top\":" + num(f.top) +
           ",\"width\":" + num(f.width) + ",\"height\":" + num(f.height) +
           ",\"x\":[" + num(f.bounds.x.low) + "," + num(f.bounds.x.high) +
           "],\"series\":[";
    for (std::size_t s = 0; s < panel.chart->series.size(); ++s) {
      const Series& series = panel.chart->series[s];
      if (s > 0) out += ",";
      out += "{\"label\":";
      util::appendJsonString(out, series.label());
      out += ",\"color\":\"" + std::string(styleColor(series.style())) +
             "\",\"points\":[";
      for (std::size_t p = 0; p < series.points().size(); ++p) {
        const Point& point = series.points()[p];
        if (p > 0) out += ",";
        out += "[" + num(point.x) + "," + num(point.y) + "]";
      }
      out += "]}";
    }
    out += "]}";
  }
  return out + "]";
}

// Writes a code point as three UTF-8 bytes, the form for values from U+0800 to U+FFFF. U+FFFD is
// the value its only caller passes.
void appendUtf8(std::string& out, unsigned code) {
  out += static_cast<char>(0xE0 | (code >> 12));
  out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (code & 0x3F));
}

}  // namespace

const char* styleColor(int style) {
  std::size_t count = std::size(kColors);
  // Negative styles take the first colour, and style 7 takes 7 % 6 = 1.
  return kColors[static_cast<std::size_t>(style < 0 ? 0 : style) % count];
}

std::string escapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // Control bytes other than tab and line feed, and DEL, become U+FFFD. Bytes from 0x80 up
        // pass through unchanged, so multi-byte UTF-8 text stays intact.
        if ((byte < 0x20 && c != '\t' && c != '\n') || byte == 0x7f) {
          appendUtf8(out, 0xFFFD);
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string writeSvg(std::string_view title,
                     const std::vector<ChartSet>& sets) {
  // The panel records are needed only by the HTML page and are dropped here.
  std::vector<Panel> panels;
  return drawSvg(title, sets, panels);
}

std::string writeHtml(std::string_view title,
                      const std::vector<ChartSet>& sets) {
  std::vector<Panel> panels;
  std::string svg = drawSvg(title, sets, panels);
  // The page carries the XHTML namespace and escapes its title the same way as the SVG's.
  std::string out =
      "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" "
      "lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n<title>" +
      escapeXml(title) + "</title>\n<style>" + std::string(kPageStyle) +
      "</style>\n</head>\n<body>\n";
  out += svg;
  out += "<div id=\"ml-tooltip\"></div>\n";
  // A non-script type keeps the browser from running the JSON; the page script reads it back by
  // this id.
  out += "<script type=\"application/json\" id=\"ml-chart-data\">" +
         describePanels(panels) + "</script>\n";
  // CDATA lets the script's < and & stand if the page is read as XML, and the // hides the markers
  // from JavaScript.
  out +=
      "<script>//<![CDATA[\n" + std::string(kPageScript) + "//]]></script>\n";
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace charts
