#include "command_kit/run_state.h"

namespace command_kit {

Outcome runOutcome(std::string_view state) {
  if (state == "completed") return Outcome::Succeeded;
  if (state == "failed" || state == "error" || state == "canceled") {
    return Outcome::Failed;
  }
  return Outcome::Going;
}

}  // namespace command_kit
