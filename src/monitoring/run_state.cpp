/*
 * True only for the final states completed, error, canceled and failed.
 */
#include "monitoring/training_view.h"

namespace monitoring {

bool isTerminalState(std::string_view state) {
  return state == "completed" || state == "error" || state == "canceled" ||
         state == "failed";
}

}  // namespace monitoring
