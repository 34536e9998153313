// Stored text taken line by line: the lines of a whole text, a log cut into
// lines while it arrives in chunks, its last lines, and the printing of a
// stored log as it arrives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "terminal/ui.h"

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

// Reads the line count typed after "logs last": a decimal whole number with
// an optional sign; anything else, or a number out of range, is 0.
std::int64_t parseLineCount(std::string_view typed);

// Cuts arriving chunks into lines; only the unfinished line is kept
// between chunks.
class LineSplitter {
 public:
  using LineFn = std::function<void(std::string_view line)>;
  explicit LineSplitter(LineFn fn) : fn_(std::move(fn)) {}

  // Calls the function for every line the chunk finishes, without its line
  // feed.
  void feed(std::string_view chunk);
  // Calls it for the unfinished last line, when there is one.
  void finish();

 private:
  LineFn fn_;
  std::string pending_;
};

// The last `count` lines of those added, holding no more than that many.
class LineTail {
 public:
  explicit LineTail(std::int64_t count);  // positive

  // Keeps the line, dropping the oldest one when `count` are kept.
  void add(std::string_view line);
  const std::deque<std::string>& lines() const { return lines_; }

 private:
  std::size_t count_;
  std::deque<std::string> lines_;
};

// Writes one log line with its prefix and line feed.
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

  // Takes the next chunk of the log.
  void add(std::string_view chunk);
  // Prints the rest of a log that was read whole, an empty one too.
  void complete();
  // After a failed read: prints an unfinished last line that was already
  // begun, and drops anything held back.
  void broken();

 private:
  void start();

  terminal::Ui& ui_;
  LineSplitter lines_;
  std::string held_;
  bool started_ = false;
};

}  // namespace monitoring
