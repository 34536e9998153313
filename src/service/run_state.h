// Where the state word of a training run or an experiment run leads.
#pragma once

#include <string_view>

#include "service/outcome_wait.h"

namespace service {

// "completed" is a success; "failed", "error" and "canceled" are failures;
// any other word (the same words exactly) means the run goes on.
Outcome runOutcome(std::string_view state);

}  // namespace service
