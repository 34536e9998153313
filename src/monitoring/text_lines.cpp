#include "monitoring/text_lines.h"

#include <charconv>

namespace monitoring {

std::int64_t parseLineCount(std::string_view typed) {
  if (!typed.empty() && typed.front() == '+') {
    typed.remove_prefix(1);
    if (!typed.empty() && typed.front() == '-') return 0;
  }
  std::int64_t count = 0;
  auto [end, error] =
      std::from_chars(typed.data(), typed.data() + typed.size(), count);
  if (typed.empty() || error != std::errc() ||
      end != typed.data() + typed.size()) {
    return 0;
  }
  return count;
}

std::string_view lastLines(std::string_view text, std::int64_t count) {
  if (count <= 0) return text;
  // The line feed that ends the last line is not a line break before one.
  std::size_t searchEnd = text.size();
  if (searchEnd > 0 && text.back() == '\n') --searchEnd;
  while (searchEnd > 0) {
    auto feed = text.rfind('\n', searchEnd - 1);
    if (feed == std::string_view::npos) break;
    if (--count == 0) return text.substr(feed + 1);
    searchEnd = feed;
  }
  return text;
}

}  // namespace monitoring
