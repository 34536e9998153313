// Experiment runs: list, show, delete, and the training runs of one run.
#pragma once

#include <string>
#include <vector>

#include "command_kit/listing.h"
#include "service/context.h"

namespace repository {

// Each prints the service's refusal and returns; a reply that cannot be
// read stops the command (util::Stop).

// Lists the runs of an experiment.
void listExperimentRuns(service::Context& ctx, const std::string& experimentId);
// The columns of its table.
const std::vector<command_kit::Column>& experimentRunColumns();
// Shows an experiment run's details.
void showExperimentRun(service::Context& ctx, const std::string& experimentId,
                       const std::string& runId);
// Deletes an experiment run.
void deleteExperimentRun(service::Context& ctx, const std::string& experimentId,
                         const std::string& runId);
// Lists the training runs of an experiment run, in the service's order.
void listExperimentRunTrainingRuns(service::Context& ctx,
                                   const std::string& experimentId,
                                   const std::string& runId);
// The columns of its table.
const std::vector<command_kit::Column>& experimentRunTrainingRunColumns();

}  // namespace repository
