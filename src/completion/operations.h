// Completion candidates for the shell.
#pragma once

#include "service/context.h"

namespace completion {

void completeModelIds(service::Context& ctx, const service::CommandArgs& args);
void completeTrain(service::Context& ctx, const service::CommandArgs& args);
void completeTrainingLogs(service::Context& ctx, const service::CommandArgs& args);

}  // namespace completion
