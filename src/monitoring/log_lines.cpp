#include "monitoring/log_lines.h"

namespace monitoring {

void LineSplitter::feed(std::string_view chunk) {
  auto feedAt = chunk.find('\n');
  if (feedAt == std::string_view::npos) {
    pending_.append(chunk);
    return;
  }
  if (pending_.empty()) {
    fn_(chunk.substr(0, feedAt));
  } else {
    pending_.append(chunk.substr(0, feedAt));
    fn_(pending_);
    pending_.clear();
  }
  chunk.remove_prefix(feedAt + 1);
  while ((feedAt = chunk.find('\n')) != std::string_view::npos) {
    fn_(chunk.substr(0, feedAt));
    chunk.remove_prefix(feedAt + 1);
  }
  pending_.assign(chunk);
}

void LineSplitter::finish() {
  if (pending_.empty()) return;
  fn_(pending_);
  pending_.clear();
}

LineTail::LineTail(std::int64_t count)
    : count_(static_cast<std::size_t>(count)) {}

void LineTail::add(std::string_view line) {
  if (lines_.size() < count_) {
    lines_.emplace_back(line);
    return;
  }
  // The oldest line's storage takes the newest one.
  std::string reused = std::move(lines_.front());
  lines_.pop_front();
  reused.assign(line);
  lines_.push_back(std::move(reused));
}

}  // namespace monitoring
