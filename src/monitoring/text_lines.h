// Lines of a stored text file, taken as views into the text: every part
// ended by a line feed, and a last part without one.
#pragma once

#include <cstdint>
#include <string_view>

namespace monitoring {

// Calls `fn(line)` for every line, without its line feed. A text ending in a
// line feed has no empty line after it; an unfinished last line counts.
template <typename Fn>
void forEachLine(std::string_view text, Fn&& fn) {
  while (!text.empty()) {
    auto end = text.find('\n');
    if (end == std::string_view::npos) {
      fn(text);
      return;
    }
    fn(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
}

// The line count typed after "logs last": a decimal whole number with an
// optional sign; anything else, or a number out of range, is 0.
std::int64_t parseLineCount(std::string_view typed);

}  // namespace monitoring
