// Where the state word of a training run or an experiment run leads.
#pragma once

#include <string>
#include <string_view>

#include "command_kit/outcome_wait.h"

namespace command_kit {

// "completed" is a success; "failed", "error" and "canceled" are failures;
// any other word (the same words exactly) means the run goes on.
Outcome runOutcome(std::string_view state);

// What the service says of a run's end, in the status object at `status`
// ("entity.status" of a training run, "status" of a stream message): the
// message of its first error, else its own `message`; "" when neither is
// text.
std::string runStatusMessage(const service::Document& doc,
                             std::string_view status);

}  // namespace command_kit
