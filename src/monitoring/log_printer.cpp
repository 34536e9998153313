#include "monitoring/log_printer.h"

#include "monitoring/banner.h"
#include "monitoring/training_view.h"
#include "terminal/width.h"

namespace monitoring {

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
  emptyLines(ui_, 2);
  lines_.feed(held_);
  std::string().swap(held_);
  ui_.out().flush();
}

}  // namespace monitoring
