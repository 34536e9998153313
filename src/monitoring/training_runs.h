// The four training-run operations: status request, then the live stream
// or the stored results of the run.
#pragma once

#include <string_view>

#include "monitoring/training_view.h"
#include "service/context.h"

namespace monitoring {

// Follows one training run as `view` shows it; `lastCount` is the line
// count typed for LogsByLines, passed on as typed.
void followTrainingRun(service::Context& ctx, std::string_view runId,
                       TrainingView view, std::string_view lastCount = {});

}  // namespace monitoring
