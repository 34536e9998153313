/*
 * Measures the terminal through its descriptor's ioctl and falls back to COLUMNS and LINES. It
 * also tells from the locale variables whether UTF-8 is in use.
 */
#include "terminal/screen_size.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

namespace terminal {

namespace {

int readPositive(const std::string& text) {
  int value = 0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing text, as in "80x", makes the result 0, and a negative value is clamped to 0. Callers
  // treat 0 as not set.
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return std::max(value, 0);
}

}  // namespace

ScreenSize measureScreen(int fd, const util::Environment& env) {
  ScreenSize size;
  struct winsize window {};
  // A terminal reporting a zero dimension counts as no answer.
  if (fd >= 0 && ioctl(fd, TIOCGWINSZ, &window) == 0 && window.ws_col > 0 &&
      window.ws_row > 0) {
    size.columns = window.ws_col;
    size.rows = window.ws_row;
    return size;
  }
  // Each variable applies on its own: COLUMNS alone keeps the default 24 rows.
  if (int columns = readPositive(env.get("COLUMNS"))) size.columns = columns;
  if (int rows = readPositive(env.get("LINES"))) size.rows = rows;
  return size;
}

bool localeIsUtf8(const util::Environment& env) {
  std::string locale;
  // The first non-empty variable decides, even when it does not name UTF-8.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    locale = env.get(name);
    if (!locale.empty()) break;
  }
  std::string lower;
  for (char c : locale) {
    // Hyphens are dropped and letters lowercased, so "en_US.UTF-8" becomes "en_us.utf8" and
    // matches.
    if (c != '-') lower += static_cast<char>(std::tolower(c));
  }
  return lower.find("utf8") != std::string::npos;
}

}  // namespace terminal
