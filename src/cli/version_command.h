// The `version` command: the source commit, the build time and the plugin
// version.
#pragma once

#include "service/context.h"

namespace cli {

void runVersion(service::Context& ctx, const service::CommandArgs& args);

}  // namespace cli
