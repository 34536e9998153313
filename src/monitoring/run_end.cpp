/*
 * Tracks and reports how a followed run ended. RunEnd::note keeps the latest state and message
 * from each status document or stream message. After a stream, finishRunEnd may re-read the status
 * once through readRunEndAgain, then tellRunEnd prints the outcome on standard error. Outcomes
 * other than success, and ends that stay unknown, call noteFailure, which runMonitor checks for
 * --exit-status.
 */
#include "monitoring/run_end.h"

#include "command_kit/run_state.h"
#include "service/request.h"
#include "terminal/width.h"

namespace monitoring {

void RunEnd::note(const service::Document& doc, std::string_view path) {
  const service::Document* said =
      service::find(doc, std::string(path) + ".state");
  // A document without a text state leaves the earlier state and message in place.
  if (!said || !said->is_string()) return;
  state = said->get<std::string>();
  message = command_kit::runStatusMessage(doc, path);
}

void tellRunEnd(terminal::Ui& ui, const RunEnd& end) {
  command_kit::Outcome outcome = command_kit::runOutcome(end.state);
  if (outcome == command_kit::Outcome::Going) return;
  std::string line = std::string(end.noun) + " '" + terminal::visible(end.id) +
                     "' ended as " + end.state;
  if (outcome == command_kit::Outcome::Succeeded) {
    ui.errorText(line + "\n", false);
    return;
  }
  if (!end.message.empty()) line += ": " + terminal::visible(end.message);
  ui.errorText(line + "\nSee its log with '" +
               terminal::visible(end.monitorCommand) + " logs'.\n");
  ui.noteFailure();
}

void readRunEndAgain(service::Session& session, RunEnd& end,
                     const std::string& path) {
  service::Context& ctx = session.context();
  // Without a renewed token no read is made, and the state seen so far decides what follows.
  if (session.renewToken()) {
    // Only 200 or 202 counts as a reply; otherwise the state is left as it was.
    auto reply = session.call(service::Request("GET", path), {200, 202});
    if (reply) end.note(service::decodeReply(ctx, reply->body));
  }
  if (command_kit::runOutcome(end.state) != command_kit::Outcome::Going) {
    return;
  }
  std::string noun(end.noun);
  // Lower-cases the first letter for use mid-sentence, so "Training run" becomes "training run";
  // this relies on an uppercase ASCII first letter.
  noun[0] = static_cast<char>(noun[0] - 'A' + 'a');
  ctx.ui.errorLine(
      "the stream of the " + noun + " '" + terminal::visible(end.id) +
      "' closed while it was " +
      (end.state.empty() ? "going" : terminal::visible(end.state)) +
      ", so how it ended is not known; follow it again with '" +
      terminal::visible(end.monitorCommand) + " --exit-status'.");
  ctx.ui.noteFailure();
}

void finishRunEnd(service::Session& session, RunEnd& end,
                  const std::string& path, bool learnEnd) {
  if (learnEnd &&
      command_kit::runOutcome(end.state) == command_kit::Outcome::Going) {
    readRunEndAgain(session, end, path);
  }
  tellRunEnd(session.context().ui, end);
}

}  // namespace monitoring
