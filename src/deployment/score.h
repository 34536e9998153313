// `score FILE`: one scoring request to an online deployment.
#pragma once

#include "command_kit/command_args.h"
#include "service/context.h"

namespace deployment {

// The score command. A file that cannot be read or is not a JSON object
// stops the command; a refusal is reported and ends it with status 0.
void runScore(service::Context& ctx, const command_kit::CommandArgs& args);

}  // namespace deployment
