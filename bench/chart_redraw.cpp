// How long one redraw of the live charts takes: four metrics with three
// series of 10,000 points each (120,000 points), drawn as braille in colour
// for a 200 by 60 terminal, the frame text built whole. Also the SVG of the
// same charts, written once at the end of a stream.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "charts/svg_chart.h"
#include "charts/text_chart.h"

namespace {

// Four metrics, each with `seriesCount` series of `points` points: the
// three phases of a live run, or one series a run when runs are compared.
std::vector<charts::ChartSet> buildSets(int points, int seriesCount = 3) {
  const char* names[] = {"loss", "accuracy", "lr", "learning_rate"};
  charts::ChartSet set;
  for (int m = 0; m < 4; ++m) {
    charts::Chart chart{names[m], {}};
    for (int p = 0; p < seriesCount; ++p) {
      charts::Series series("run " + std::to_string(p), p);
      for (int i = 0; i < points; ++i) {
        double x = i * 10.0;
        double y = 2.0 / (1 + i / 100.0) + 0.05 * std::sin(i * 0.37 + p + m);
        series.add(x, y);
      }
      chart.series.push_back(std::move(series));
    }
    set.charts.push_back(std::move(chart));
  }
  return {set};
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  int points = argc > 1 ? std::atoi(argv[1]) : 10000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 200;
  auto sets = buildSets(points);
  charts::TextLayout layout{199, 0, true, true};
  std::vector<double> times;
  std::size_t bytes = 0;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto lines = charts::fitChartSets(sets, layout, 59);
    std::string frame;
    for (const auto& line : lines) frame += line + "\x1b[K\n";
    times.push_back(millisecondsSince(start));
    bytes = frame.size();
  }
  std::sort(times.begin(), times.end());
  std::printf(
      "redraw, %d points x 3 series x 4 charts: median %.2f ms, p95 %.2f ms, "
      "max %.2f ms (%zu bytes a frame)\n",
      points, times[times.size() / 2], times[times.size() * 95 / 100],
      times.back(), bytes);
  // Ten runs compared, drawn once for a 200 by 60 terminal.
  auto compared = buildSets(points, 10);
  times.clear();
  for (int i = 0; i < std::max(rounds / 10, 5); ++i) {
    auto start = std::chrono::steady_clock::now();
    auto lines = charts::layoutChartSets(compared, layout, 59);
    std::string frame;
    for (const auto& line : lines) frame += line + "\n";
    times.push_back(millisecondsSince(start));
  }
  std::sort(times.begin(), times.end());
  std::printf(
      "comparison, %d points x 10 runs x 4 charts: median %.2f ms, max %.2f "
      "ms\n",
      points, times[times.size() / 2], times.back());
  auto start = std::chrono::steady_clock::now();
  std::string svg = charts::writeSvg("bench", sets);
  std::printf("svg: %.2f ms, %zu bytes\n", millisecondsSince(start),
              svg.size());
  return 0;
}
