// The stored results of a finished training run: its log and evaluation
// metrics read from object storage and printed in the operation's frame.
#pragma once

#include <string_view>

#include "monitoring/training_view.h"
#include "service/context.h"
#include "service/documents.h"

namespace monitoring {

// Prints what `view` shows of the run's stored files; `lastCount` is the
// line count typed for LogsByLines. `status` is the run's status document.
void printStoredResults(service::Context& ctx, TrainingView view,
                        std::string_view runId, std::string_view lastCount,
                        const service::Document& status);

}  // namespace monitoring
