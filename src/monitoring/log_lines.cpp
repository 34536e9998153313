/*
 * Cuts stored text into lines: the splitter joins arriving chunks into whole lines, the tail keeps
 * only the newest ones, and the log printer drives a splitter that writes each line prefixed and
 * escaped, holding back the first bytes until enough have come or the log is complete.
 */
#include "monitoring/log_lines.h"

#include <charconv>

#include "monitoring/messages.h"
#include "terminal/width.h"

namespace monitoring {

std::int64_t parseLineCount(std::string_view typed) {
  // The leading plus is stripped because from_chars does not accept one; after stripping, "+-5"
  // would parse as -5, so a minus right after the plus gives 0 instead.
  if (!typed.empty() && typed.front() == '+') {
    typed.remove_prefix(1);
    if (!typed.empty() && typed.front() == '-') return 0;
  }
  std::int64_t count = 0;
  auto [end, error] =
      std::from_chars(typed.data(), typed.data() + typed.size(), count);
  // An empty text, a non-number, a value beyond int64, or trailing characters such as "12a" all
  // give 0.
  if (typed.empty() || error != std::errc() ||
      end != typed.data() + typed.size()) {
    return 0;
  }
  return count;
}

void LineSplitter::feed(std::string_view chunk) {
  auto feedAt = chunk.find('\n');
  if (feedAt == std::string_view::npos) {
    pending_.append(chunk);
    return;
  }
  // The chunk's first line completes any line left pending from earlier chunks; with nothing
  // pending, it is passed straight from the chunk without a copy.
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

// A stored log is the service's text: its control characters are shown
// escaped; a CRLF line end stays as it is.
void writeLogLine(terminal::Ui& ui, std::string_view line) {
  std::string text(line);
  text += '\n';
  ui.out() << kLogLinePrefix << terminal::visible(text);
}

LogPrinter::LogPrinter(terminal::Ui& ui)
    : ui_(ui),
      lines_([&ui](std::string_view line) { writeLogLine(ui, line); }) {}

void LogPrinter::add(std::string_view chunk) {
  if (started_) {
    lines_.feed(chunk);
    ui_.out().flush();
    return;
  }
  held_.append(chunk);
  // A log shorter than kHeldBack therefore prints nothing until complete() calls start().
  if (held_.size() >= kHeldBack) start();
}

void LogPrinter::complete() {
  start();
  lines_.finish();
  ui_.out().flush();
}

void LogPrinter::broken() {
  std::string().swap(held_);
  if (!started_) return;
  lines_.finish();
  ui_.out().flush();
}

void LogPrinter::start() {
  if (started_) return;
  started_ = true;
  sayEmptyLines(ui_, 2);
  lines_.feed(held_);
  std::string().swap(held_);
  ui_.out().flush();
}

}  // namespace monitoring
