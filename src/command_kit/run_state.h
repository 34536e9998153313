// Where the state word of a training run or an experiment run leads.
#pragma once

#include <string_view>

#include "command_kit/outcome_wait.h"

namespace command_kit {

// "completed" is a success; "failed", "error" and "canceled" are failures;
// any other word (the same words exactly) means the run goes on.
Outcome runOutcome(std::string_view state);

}  // namespace command_kit
