// The monitor command.
#pragma once

#include "service/context.h"

namespace monitoring {

void runMonitor(service::Context& ctx, const service::CommandArgs& args);

}  // namespace monitoring
