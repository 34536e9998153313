/*
 * Parses the line count typed for "logs last" and maps every unreadable input to 0.
 */
#include "monitoring/text_lines.h"

#include <charconv>

namespace monitoring {

std::int64_t parseLineCount(std::string_view typed) {
  // One leading '+' is dropped, and "+-3" gives 0 so that a second sign is refused; from_chars
  // itself already takes "-3".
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

}  // namespace monitoring
