// The `version` command: the source commit, the build time and the plugin
// version.
#pragma once

#include "command_kit/command_args.h"
#include "service/context.h"

namespace cli {

void runVersion(service::Context& ctx, const command_kit::CommandArgs& args);

}  // namespace cli
