// The three experiment-run operations: status request, then the live
// stream of the experiment run, or each of its training runs in turn once
// it has ended.
#pragma once

#include <string_view>

#include "service/context.h"

namespace monitoring {

enum class ExperimentView {
  AllLogs,  // status messages and metrics
  Logs,     // status messages
  Metrics,  // metrics
};

void followExperimentRun(service::Context& ctx, std::string_view experimentId,
                         std::string_view runId, ExperimentView view);

}  // namespace monitoring
