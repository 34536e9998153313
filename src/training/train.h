// The train command.
#pragma once

#include "command_kit/command_args.h"
#include "service/context.h"

namespace training {

// `train <content> <manifest>`: a new training definition from the run
// manifest with the archive as its content, then a run of it; `train
// training-definitions <id> <version> <manifest>`: a run of a stored
// definition. Any other form prints the usage. A problem of the manifest or
// a refusal is reported; what a failed step leaves behind is named;
// unreadable inputs stop the command before anything is sent.
void runTrain(service::Context& ctx, const command_kit::CommandArgs& args);

}  // namespace training
