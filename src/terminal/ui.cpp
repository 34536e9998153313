/*
 * Routes a command's output to two streams: lines and tables for people go to standard output, or
 * to standard error after setJsonMode(), while failures and notes go to standard error and the
 * JSON result to standard output. Texts pass through visibleKeepingColors, so only this program's
 * own colour sequences reach the terminal.
 */
#include "terminal/ui.h"

#include <utility>

#include "terminal/width.h"

namespace terminal {

Ui::Ui(OutputStream& out, OutputStream& err, Colors colors, StatusWords words)
    : out_(out), err_(err), colors_(colors), words_(std::move(words)) {}

// Every text written here may hold text of the service: control characters
// are shown escaped (terminal::visible), the program's own colours kept.
void Ui::say(std::string_view message) {
  std::string line(message);
  line += '\n';
  OutputStream& target = humanOut();
  target << visibleKeepingColors(line, colors_.on());
  // Held lines skip this flush; holdLines(false) flushes them together.
  if (!linesHeld_) target.flush();
}

void Ui::holdLines(bool held) {
  linesHeld_ = held;
  if (!held) humanOut().flush();
}

void Ui::ok() { say(colors_.success(words_.ok)); }

void Ui::failed(std::string_view message) {
  // The hook is swapped for nullptr before it runs, so it fires once, and a failure the hook
  // writes itself does not call it again.
  if (beforeFailure_) std::exchange(beforeFailure_, nullptr)();
  failureReported_ = true;
  if (!message.empty()) failureExplained_ = true;
  // Flushing standard output first keeps lines already said above the failure when both streams
  // show on one terminal.
  out_.flush();
  // Built as one string and written at once; an empty message gives FAILED followed by two empty
  // lines.
  std::string text = colors_.failure(words_.failed);
  text += '\n';
  std::string line(message);
  line += '\n';
  text += visibleKeepingColors(line, colors_.on());
  text += '\n';
  err_ << text;
  err_.flush();
}

void Ui::errorText(std::string_view text, bool explains) {
  if (beforeFailure_) std::exchange(beforeFailure_, nullptr)();
  if (explains && !text.empty()) failureExplained_ = true;
  out_.flush();
  err_ << visibleKeepingColors(text, colors_.on());
  err_.flush();
}

void Ui::errorLine(std::string_view text) {
  std::string line = "error: ";
  line += text;
  line += '\n';
  errorText(line);
}

std::string Ui::entityName(std::string_view text) const {
  return colors_.entityName(visible(text));
}

Table Ui::table(std::vector<std::string> headers) {
  return Table(humanOut(), colors_, std::move(headers));
}

void Ui::setJsonMode(Colors errColors) {
  out_.flush();
  jsonMode_ = true;
  colors_ = errColors;
}

void Ui::setResult(std::string json) { result_ = std::move(json); }

void Ui::setNextStep(std::string step) { nextStep_ = std::move(step); }

void Ui::writeNextStep() {
  // A hint for the person at the terminal: a script reading standard error
  // gets none.
  if (!nextStep_ || failureReported_ || jsonMode_ || !errIsTerminal_) return;
  errorText("Next: " + *nextStep_ + "\n");
  // Cleared once written, so a second call writes nothing.
  nextStep_.reset();
}

bool Ui::writeResult() {
  if (!result_ || failureReported_) return false;
  out_ << *result_ << '\n';
  out_.flush();
  return true;
}

}  // namespace terminal
