// A stored log printed line by line while it arrives.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "monitoring/log_lines.h"
#include "terminal/ui.h"

namespace monitoring {

// One log line with its prefix and line feed.
void writeLogLine(terminal::Ui& ui, std::string_view line);

// Prints each log line as it completes, after the two empty lines that
// open a log. The first bytes are held back until they fill `kHeldBack`:
// a read that fails that early (a short object, a connection dropped at
// once) prints no fragment, as with a refused read. After that, a failure
// leaves what arrived printed.
class LogPrinter {
 public:
  static constexpr std::size_t kHeldBack = 64 << 10;

  explicit LogPrinter(terminal::Ui& ui);

  void add(std::string_view chunk);
  // The rest of a log that was read whole, an empty one too.
  void complete();
  // After a failed read: an unfinished last line that was already begun is
  // printed, anything held back is dropped.
  void broken();

 private:
  void start();

  terminal::Ui& ui_;
  LineSplitter lines_;
  std::string held_;
  bool started_ = false;
};

}  // namespace monitoring
