// The generic verbs `list`, `show` and `delete`, routed by their kind word to
// the operations of the subsystems, and the `version` command.
#pragma once

#include "service/context.h"

namespace cli {

void runList(service::Context& ctx, const service::CommandArgs& args);
void runShow(service::Context& ctx, const service::CommandArgs& args);
void runDelete(service::Context& ctx, const service::CommandArgs& args);
void runVersion(service::Context& ctx, const service::CommandArgs& args);

}  // namespace cli
