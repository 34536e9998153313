// The monitor command.
#pragma once

#include "command_kit/command_args.h"
#include "service/context.h"

namespace monitoring {

// Follows a training run or an experiment run in the form the words name,
// or prints the usage for a form it does not know. Fails as
// followTrainingRun does.
void runMonitor(service::Context& ctx, const command_kit::CommandArgs& args);

}  // namespace monitoring
