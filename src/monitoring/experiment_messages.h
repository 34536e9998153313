// What the experiment-run operations print for each message of a live
// experiment-run stream.
#pragma once

#include "monitoring/experiment_runs.h"
#include "service/context.h"
#include "service/documents.h"

namespace monitoring {

// Prints the log and metric lines of every training status of the message.
// A member of another kind than the stream gives stops the command.
void handleExperimentMessage(service::Context& ctx, ExperimentView view,
                             const service::Document& message);

}  // namespace monitoring
