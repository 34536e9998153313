// The terminal output object every command writes through: plain lines, the
// status words, tables and the highlight colour for names. It writes to the
// streams it is given, so commands run the same in tests.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/colors.h"
#include "terminal/output_stream.h"
#include "terminal/table.h"

namespace terminal {

// The words "OK" and "FAILED" in the user's language.
struct StatusWords {
  std::string ok = "OK";
  std::string failed = "FAILED";
};

class Ui {
 public:
  Ui(OutputStream& out, OutputStream& err, Colors colors,
     StatusWords words = {});

  // The message and a line break on standard output. Callers build the text;
  // nothing in it is read as a format. Flushed at once, unless lines are held.
  void say(std::string_view message);
  // While held, said lines stay in the output's buffer until its holder
  // flushes it (a stream does, before it waits for more messages) or the
  // buffer fills; releasing flushes.
  void holdLines(bool held);
  // "OK" in the success colour.
  void ok();
  // On standard error: "FAILED" in the failure colour, the message, an empty
  // line.
  void failed(std::string_view message);
  // Plain text on standard error, as given. It explains a failure unless
  // `explains` is false (a note, such as a read tried again).
  void errorText(std::string_view text, bool explains = true);
  // The line that says what failed and what to do, on standard error:
  // "error: " and the text (a phrase, no line break).
  void errorLine(std::string_view text);
  // Whether a line on standard error explains a failure: failed() with a
  // message, errorText() or errorLine().
  bool failureExplained() const { return failureExplained_; }
  // Called once before the next failed(), errorText() or errorLine() writes,
  // while something drawn in place (a live chart) must make way for it;
  // unset when called, or with nullptr.
  void beforeFailure(std::function<void()> hook) {
    beforeFailure_ = std::move(hook);
  }

  // say, failed and errorText show control characters in the texts they are
  // given escaped (terminal::visible), except the colour sequences of
  // `colors()`; tables escape all of them in their cells and headers.

  Table table(std::vector<std::string> headers);

  // For scripts (`--output json`): from now on standard output receives only
  // the command's result, one JSON document written by writeResult(); the
  // lines and tables meant for people go to standard error, in the colours
  // decided for it.
  void setJsonMode(Colors errColors);
  bool jsonMode() const { return jsonMode_; }
  // The command's result as JSON text, replacing any kept before.
  void setResult(std::string json);
  // Whether failed() has been called.
  bool failureReported() const { return failureReported_; }
  // A usage text or an option error was shown: the command did not run.
  void noteUsageShown() { usageShown_ = true; }
  bool usageShown() const { return usageShown_; }
  // The command ended early without a failure of its own (a stream cut
  // before the service closed it): the exit status stays 0, but it is not
  // a success where scripts ask for strict exit statuses.
  void noteCutShort() { cutShort_ = true; }
  bool cutShort() const { return cutShort_; }
  // The command ended in a failure it told without failed(): a service
  // variable that is not set, a followed run that ended as failed.
  // `reason` (may be empty) is the line that says so on standard error
  // when a script asks for the failure's status and nothing there explains
  // it yet; the first one given is kept.
  void noteFailure(std::string reason = {}) {
    if (!failureNoted_) notedFailure_ = std::move(reason);
    failureNoted_ = true;
  }
  bool failureNoted() const { return failureNoted_; }
  const std::string& notedFailure() const { return notedFailure_; }
  // Writes the result and a line break to standard output when there is one
  // and no failure was reported; false when nothing was written.
  bool writeResult();
  // The step that usually follows the command's success, as one line
  // ("Next: ..."), written on standard error by writeNextStep() once the
  // command has ended well (a later failure, a failed wait, drops it), when
  // standard error is a terminal; never in json mode.
  void setNextStep(std::string step);
  void writeNextStep();
  // Where the lines and tables meant for people go (standard output, or
  // standard error in json mode), and whether that is a terminal.
  OutputStream& humanOut() { return jsonMode_ ? err_ : out_; }
  bool humanOutIsTerminal() const {
    return jsonMode_ ? errIsTerminal_ : outIsTerminal_;
  }

  // The text, its control characters escaped, in the entity-name colour.
  std::string entityName(std::string_view text) const;
  const Colors& colors() const { return colors_; }
  // Whether standard error is a terminal, where transfer progress is shown.
  bool errIsTerminal() const { return errIsTerminal_; }
  void setErrIsTerminal(bool value) { errIsTerminal_ = value; }
  // Whether standard output is a terminal, where a wait shows a spinner.
  bool outIsTerminal() const { return outIsTerminal_; }
  void setOutIsTerminal(bool value) { outIsTerminal_ = value; }
  OutputStream& out() { return out_; }
  OutputStream& err() { return err_; }

 private:
  OutputStream& out_;
  OutputStream& err_;
  Colors colors_;
  StatusWords words_;
  bool errIsTerminal_ = false;
  bool outIsTerminal_ = false;
  bool linesHeld_ = false;
  bool jsonMode_ = false;
  bool failureReported_ = false;
  bool failureExplained_ = false;
  bool usageShown_ = false;
  bool cutShort_ = false;
  bool failureNoted_ = false;
  std::string notedFailure_;
  std::optional<std::string> result_;
  std::function<void()> beforeFailure_;
  std::optional<std::string> nextStep_;
};

// Holds the lines of a Ui for its lifetime.
class HeldLines {
 public:
  explicit HeldLines(Ui& ui) : ui_(ui) { ui_.holdLines(true); }
  ~HeldLines() { ui_.holdLines(false); }
  HeldLines(const HeldLines&) = delete;
  HeldLines& operator=(const HeldLines&) = delete;

 private:
  Ui& ui_;
};

}  // namespace terminal
