// The size of the terminal that output goes to, for output drawn to fit it.
#pragma once

#include "util/env.h"

namespace terminal {

struct ScreenSize {
  int columns = 80;
  int rows = 24;
};

// The size the terminal at `fd` reports (TIOCGWINSZ); otherwise, or for an
// fd of -1, COLUMNS and LINES where they hold positive numbers; otherwise
// 80 by 24.
ScreenSize measureScreen(int fd, const util::Environment& env);

// Whether the locale (the first of LC_ALL, LC_CTYPE and LANG that is set)
// names UTF-8, so that characters beyond ASCII can be shown.
bool localeIsUtf8(const util::Environment& env);

}  // namespace terminal
