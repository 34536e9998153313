// Charts as a standalone picture: an SVG document, or an HTML page with the
// SVG inline (nothing loaded from elsewhere). One panel per chart, with
// axes, ticks, grid and legend, under the document's title.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "charts/series.h"

namespace charts {

// Texts are given as they are; they are escaped for XML here.
std::string writeSvg(std::string_view title, const std::vector<ChartSet>& sets);
std::string writeHtml(std::string_view title,
                      const std::vector<ChartSet>& sets);

// The text escaped for XML character data and attribute values: &, <, >,
// quotes, and characters XML cannot hold (controls other than tab and line
// feed) as U+FFFD.
std::string escapeXml(std::string_view text);

// The colour of a style in pictures ("#1f77b4"); the same hue as its
// terminal colour.
const char* styleColor(int style);

}  // namespace charts
