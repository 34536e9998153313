// The generic verbs `list`, `show` and `delete`: the kind word after the verb
// picks the operation of a subsystem.
#pragma once

#include "service/context.h"

namespace cli {

void runList(service::Context& ctx, const service::CommandArgs& args);
void runShow(service::Context& ctx, const service::CommandArgs& args);
void runDelete(service::Context& ctx, const service::CommandArgs& args);

}  // namespace cli
