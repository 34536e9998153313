// A stored log taken line by line while it arrives in chunks, with the
// lines forEachLine finds in the whole text.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace monitoring {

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

  void add(std::string_view line);
  const std::deque<std::string>& lines() const { return lines_; }

 private:
  std::size_t count_;
  std::deque<std::string> lines_;
};

}  // namespace monitoring
