/*
 * Sorts a run's state word into an Outcome, and finds the service's message for a run's end.
 */
#include "command_kit/run_state.h"

namespace command_kit {

Outcome runOutcome(std::string_view state) {
  if (state == "completed") return Outcome::Succeeded;
  if (state == "failed" || state == "error" || state == "canceled") {
    return Outcome::Failed;
  }
  return Outcome::Going;
}

std::string runStatusMessage(const service::Document& doc,
                             std::string_view status) {
  std::string base(status);
  // With status "entity.status", it looks first at "entity.status.error.errors", then at
  // "entity.status.message".
  std::string message = firstErrorMessage(doc, base + ".error.errors");
  if (!message.empty()) return message;
  const service::Document* said = service::find(doc, base + ".message");
  return said && said->is_string() ? said->get<std::string>() : "";
}

}  // namespace command_kit
