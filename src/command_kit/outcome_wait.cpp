/*
 * Follows a resource until its state reader calls its state final, by reading it with GET again
 * and again through one session. waitForOutcome drives the loop. It prints a line only when the
 * state word changes, and it picks each pause from pollWait and growPollWait. pauseUntil spends
 * that pause redrawing the Spinner, which the loop erases before it can print again. The interrupt
 * handler is built before the first read, so the spinner's erase text and the closing line are
 * ready from the start.
 */
#include "command_kit/outcome_wait.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "command_kit/output_format.h"
#include "service/error_report.h"
#include "service/read_retries.h"
#include "service/session.h"
#include "terminal/width.h"
#include "util/interrupt_exit.h"
#include "util/stop.h"

namespace command_kit {

namespace {

using std::chrono::milliseconds;
using Clock = util::Clock;

// A token is asked for again once it is this old: a wait may outlast one.
constexpr std::chrono::minutes kTokenAge{5};
// How often the spinner turns.
constexpr milliseconds kSpinnerFrame{250};
// draw picks the next character each time it is called, so four draws show the four frames and the
// fifth starts over.
constexpr std::string_view kSpinnerFrames = "|/-\\";
// Room the spinner line takes at most; erasing it overwrites that much.
constexpr std::size_t kSpinnerWidth = 32;

// "42s", "3m05s", "2h00m07s".
std::string elapsedText(Clock::time_point::duration elapsed) {
  // Example: 185 seconds gives h=0, m=3, s=5, which prints "3m05s"; 7207 seconds gives "2h00m07s".
  long long total =
      std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  auto twoDigits = [](long long n) {
    // Only the units after the leading one are padded to two digits; the leading unit is printed
    // as it is.
    return (n < 10 ? "0" : "") + std::to_string(n);
  };
  long long h = total / 3600, m = total / 60 % 60, s = total % 60;
  if (h > 0)
    return std::to_string(h) + "h" + twoDigits(m) + "m" + twoDigits(s) + "s";
  if (m > 0) return std::to_string(m) + "m" + twoDigits(s) + "s";
  return std::to_string(s) + "s";
}

// The line that shows the wait goes on, on a terminal only: rewritten in
// place with a carriage return (no escape sequence), erased before anything
// else is printed.
class Spinner {
 public:
  Spinner(terminal::OutputStream& out, bool on, Clock::time_point start)
      : out_(out), on_(on), start_(start) {}
  ~Spinner() { erase(); }

  bool on() const { return on_; }
  // The interrupt handler cannot know how much of the line is shown, so this text blanks the
  // largest width the spinner line may take.
  static std::string eraseText() {
    return "\r" + std::string(kSpinnerWidth, ' ') + "\r";
  }

  void draw(Clock::time_point now) {
    if (!on_) return;
    std::string line(1, kSpinnerFrames[frame_++ % kSpinnerFrames.size()]);
    line += " waiting " + elapsedText(now - start_);
    // A shorter line than the one already shown gets spaces after it, so no characters from the
    // longer line stay behind.
    if (line.size() < shown_) line.append(shown_ - line.size(), ' ');
    out_ << "\r" << line;
    out_.flush();
    shown_ = line.size();
  }

  void erase() {
    // When nothing has been drawn since the last erase, nothing is written, so erasing after a
    // pause that drew nothing is harmless.
    if (!on_ || shown_ == 0) return;
    out_ << "\r" << std::string(shown_, ' ') << "\r";
    out_.flush();
    shown_ = 0;
  }

 private:
  terminal::OutputStream& out_;
  bool on_;
  Clock::time_point start_;
  std::size_t frame_ = 0;
  std::size_t shown_ = 0;
};

// Without a spinner this is one sleep. With one, it wakes each frame to redraw, and the last sleep
// is cut short at `until`; a 1000 ms pause draws at 0, 250, 500 and 750 ms.
void pauseUntil(Clock& clock, Spinner& spinner, Clock::time_point until) {
  if (!spinner.on()) {
    clock.sleepUntil(until);
    return;
  }
  for (auto now = clock.now(); now < until; now = clock.now()) {
    spinner.draw(now);
    clock.sleepUntil(std::min(until, now + kSpinnerFrame));
  }
}

std::string interruptLine(const Followed& what) {
  std::string noun(what.reader.noun);
  // Only the first character is lowered, so "Training run" becomes "training run"; std::min keeps
  // an empty noun from reading past its end.
  std::transform(noun.begin(),
                 noun.begin() + std::min<std::size_t>(1, noun.size()),
                 noun.begin(), [](unsigned char c) { return std::tolower(c); });
  return "Stopped waiting. The " + noun + " '" + terminal::visible(what.id) +
         "' goes on; see it with '" + terminal::visible(what.command) + "'.\n";
}

}  // namespace

milliseconds growPollWait(milliseconds previous) {
  // Integer arithmetic: 1000 → 1500 → 2250 → 3375 ms, and so on, until it is held at
  // kLongestPollWait.
  return std::min(kLongestPollWait, previous * 3 / 2);
}

milliseconds pollWait(milliseconds backoff,
                      const std::optional<std::chrono::seconds>& retryAfter) {
  if (!retryAfter) return backoff;
  // A Retry-After of zero or less means polling again at once. A positive one replaces the
  // backoff, capped at the longest read-retry wait.
  if (*retryAfter <= std::chrono::seconds(0)) return milliseconds(0);
  return std::min<milliseconds>(*retryAfter, service::kLongestRetryWait);
}

service::Document waitForOutcome(service::Context& ctx, const Followed& what) {
  terminal::Ui& ui = ctx.ui;
  auto session = service::Session::open(ctx);
  if (!session) {
    service::stopUnlessExplained(
        ctx, "the wait could not begin: no session was opened.");
  }
  auto tokenTime = ctx.clock.now();

  // With --output json the spinner and the lines go to standard error, which
  // then also takes the spinner's erasure on an interrupt.
  Spinner spinner(ui.humanOut(), ui.humanOutIsTerminal(), ctx.clock.now());
  // Output already pending is written before the spinner starts rewriting the line with carriage
  // returns.
  ui.out().flush();
  ui.err().flush();
  std::string erase = spinner.on() ? Spinner::eraseText() : "";
  bool json = jsonOutput(ctx);
  // The erase text goes to the first text in text mode, and in json mode it goes in front of the
  // interrupt line, following where the spinner writes; 130 is the exit status.
  util::InterruptExit interrupt(json ? "" : erase,
                                (json ? erase : "") + interruptLine(what), 130);

  std::string noun(what.reader.noun);
  std::string shownState;
  // The first state is always printed, even though shownState starts empty and could equal it.
  bool first = true;
  milliseconds backoff = kFirstPollWait;
  for (;;) {
    // Age is checked only before each poll, so a token may pass five minutes by up to one pause
    // before it is renewed.
    if (ctx.clock.now() - tokenTime >= kTokenAge) {
      if (!session->renewToken()) {
        service::stopUnlessExplained(
            ctx, "the wait ended: no fresh token was given.");
      }
      tokenTime = ctx.clock.now();
    }
    auto reply = session->call(service::Request("GET", what.path), {200, 202});
    if (!reply) {
      service::stopUnlessExplained(
          ctx, "the wait ended: " + ctx.lastRequest + " was refused.");
    }
    service::Document resource = decodeReply(ctx, reply->body);
    std::string state = what.reader.state(resource);
    // Repeated reads in the same state print nothing, so the user sees one line per state passed
    // through.
    if (first || state != shownState) {
      ui.say(noun + " '" + ui.entityName(what.id) + "': " + state);
      shownState = state;
      first = false;
    }
    switch (what.reader.outcome(state)) {
      case Outcome::Succeeded:
        ui.out().flush();
        keepResult(ctx, resource);
        return resource;
      case Outcome::Failed: {
        std::string message = what.reader.message(resource);
        ui.out().flush();
        ui.failed(noun + " '" + ui.entityName(what.id) + "' ended as " + state +
                  (message.empty() ? "." : ": " + message));
        // The failure line has already been printed, which the reported marker records with status
        // 1.
        throw util::Stop(1, util::kReported);
      }
      case Outcome::Going:
        break;
    }
    // The state line is flushed before the spinner begins drawing on the same terminal.
    ui.out().flush();
    ui.err().flush();
    milliseconds wait = pollWait(backoff, reply->retryAfter);
    pauseUntil(ctx.clock, spinner, ctx.clock.now() + wait);
    // The spinner is cleared before the next read may print a new state line.
    spinner.erase();
    // The backoff grows after every poll, even when Retry-After chose this wait.
    backoff = growPollWait(backoff);
  }
}

std::string firstErrorMessage(const service::Document& resource,
                              std::string_view path) {
  // A missing, non-array or empty list gives "".
  const service::Document* errors = service::find(resource, path);
  if (!errors || !errors->is_array() || errors->empty()) return "";
  const service::Document& first = errors->front();
  service::Document decoded;
  const service::Document* error = &first;
  // An element that is a string is parsed as JSON. If the parse fails, the string itself is the
  // message; if it parses but has no text `message`, the result is "".
  if (first.is_string()) {
    try {
      decoded = service::parseJson(first.get<std::string>());
    } catch (const std::exception&) {
      return first.get<std::string>();
    }
    error = &decoded;
  }
  const service::Document* message = service::find(*error, "message");
  return message && message->is_string() ? message->get<std::string>() : "";
}

}  // namespace command_kit
