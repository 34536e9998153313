/*
 * Maps a run's state word to an outcome by exact match; unknown words mean the run is still going.
 */
#include "service/run_state.h"

namespace service {

Outcome runOutcome(std::string_view state) {
  if (state == "completed") return Outcome::Succeeded;
  if (state == "failed" || state == "error" || state == "canceled") {
    return Outcome::Failed;
  }
  return Outcome::Going;
}

}  // namespace service
