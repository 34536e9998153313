// The style and script of the charts' web page: hovering over a plot shows
// the values at the nearest iteration, clicking a legend entry hides or
// shows its series. Everything is inline; nothing is loaded from elsewhere.
// The script reads the charts' frames and points from the JSON of the
// element "ml-chart-data" and writes only text (textContent) into the page.
#pragma once

#include <string_view>

namespace charts {

// The tooltip is an absolutely placed box that ignores the mouse, so hovering over it never
// interrupts the plot's mousemove events. white-space:pre keeps the line breaks the script joins
// into its text. Legend entries get a pointer cursor because clicking one toggles its series.
inline constexpr std::string_view kPageStyle =
    "body{margin:16px;background:#fff}"
    "#ml-tooltip{position:absolute;display:none;pointer-events:none;"
    "background:rgba(255,255,255,.95);border:1px solid #999;"
    "border-radius:3px;padding:4px 8px;font:12px sans-serif;"
    "white-space:pre;color:#222}"
    ".legend-entry{cursor:pointer}";

// Charts are matched by position: the i-th entry of the data array is the chart whose groups carry
// data-chart i, and null entries (charts without finite values) are passed over. The mouse
// position is mapped into the SVG's own coordinates through the inverse screen matrix, then
// linearly onto an x value. nearest() binary-searches each visible series: with points at x 10 and
// 20 and the mouse at 16, it returns the one at 20. The dashed cursor is placed at the first
// visible series' point, and is centred when the x range has no width.
inline constexpr std::string_view kPageScript = R"js((function () {
  var data = JSON.parse(document.getElementById("ml-chart-data").textContent);
  var svg = document.querySelector("svg");
  var tip = document.getElementById("ml-tooltip");
  var ns = "http://www.w3.org/2000/svg";
  var hidden = {};
  var cursor = document.createElementNS(ns, "line");
  cursor.setAttribute("stroke", "#888");
  cursor.setAttribute("stroke-dasharray", "3 3");
  cursor.setAttribute("visibility", "hidden");
  cursor.setAttribute("id", "ml-cursor");
  svg.appendChild(cursor);

  function key(chart, series) { return chart + "/" + series; }

  svg.querySelectorAll(".legend-entry").forEach(function (entry) {
    entry.addEventListener("click", function () {
      var chart = entry.getAttribute("data-chart");
      var series = entry.getAttribute("data-series");
      var k = key(chart, series);
      hidden[k] = !hidden[k];
      var selector = "g.series[data-chart='" + chart + "'][data-series='" +
                     series + "']";
      var group = svg.querySelector(selector);
      if (group) group.style.display = hidden[k] ? "none" : "";
      entry.setAttribute("opacity", hidden[k] ? "0.35" : "1");
    });
  });

  // The point of `points` (in order of x) nearest to x.
  function nearest(points, x) {
    var low = 0, high = points.length - 1;
    while (high - low > 1) {
      var middle = (low + high) >> 1;
      if (points[middle][0] > x) high = middle; else low = middle;
    }
    var a = points[low], b = points[high];
    return Math.abs(a[0] - x) > Math.abs(b[0] - x) ? b : a;
  }

  function hide() {
    tip.style.display = "none";
    cursor.setAttribute("visibility", "hidden");
  }

  function show(event, chart, index, at) {
    var lines = [], x = null;
    chart.series.forEach(function (series, s) {
      if (hidden[key(index, s)] || series.points.length === 0) return;
      var point = nearest(series.points, at);
      if (x === null) x = point[0];
      lines.push(series.label + ": " + point[1]);
    });
    if (x === null) { hide(); return; }
    tip.textContent = "iteration " + x + "\n" + lines.join("\n");
    tip.style.display = "block";
    tip.style.left = (event.pageX + 14) + "px";
    tip.style.top = (event.pageY + 14) + "px";
    var span = chart.x[1] - chart.x[0];
    var cx = chart.left + (span > 0 ? (x - chart.x[0]) / span : 0.5) * chart.width;
    cursor.setAttribute("x1", cx);
    cursor.setAttribute("x2", cx);
    cursor.setAttribute("y1", chart.top);
    cursor.setAttribute("y2", chart.top + chart.height);
    cursor.setAttribute("visibility", "visible");
  }

  svg.addEventListener("mousemove", function (event) {
    var point = svg.createSVGPoint();
    point.x = event.clientX;
    point.y = event.clientY;
    var p = point.matrixTransform(svg.getScreenCTM().inverse());
    for (var i = 0; i < data.length; ++i) {
      var chart = data[i];
      if (!chart) continue;
      var inside = p.x >= chart.left && p.x <= chart.left + chart.width &&
                   p.y >= chart.top && p.y <= chart.top + chart.height;
      if (!inside) continue;
      var at = chart.x[0] + (p.x - chart.left) / chart.width * (chart.x[1] - chart.x[0]);
      show(event, chart, i, at);
      return;
    }
    hide();
  });
  svg.addEventListener("mouseleave", hide);
})();
)js";

}  // namespace charts
