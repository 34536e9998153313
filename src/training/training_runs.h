// Training runs: list, show and delete, and the `cancel` command that stops
// one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "command_kit/listing.h"
#include "command_kit/outcome_wait.h"
#include "service/context.h"

namespace training {

// Prints every training run, oldest submission first; a refusal is reported
// and the command ends.
void listTrainingRuns(service::Context& ctx);
// The columns of its table.
const std::vector<command_kit::Column>& trainingRunColumns();

// Prints one run as a detail view; a refusal is reported, a reply without
// the members the view reads stops the command.
void showTrainingRun(service::Context& ctx, const std::string& id);

// Deletes one run; a refusal is reported.
void deleteTrainingRun(service::Context& ctx, const std::string& id);

// `cancel training-runs <id>`: asks the service to stop the run; any other
// form prints the usage, a refusal is reported.
void runCancel(service::Context& ctx, const command_kit::CommandArgs& args);

// `--wait`: follows the run until it ends. Stops the command with status 1
// when it did not complete. The run in its final state.
service::Document waitForTrainingRun(service::Context& ctx,
                                     const std::string& id);

// The training-definition id inside a run's `definition_href`: the run of
// letters, digits, backslashes and hyphens that follows the last
// "/v3/ml_assets/training_definitions/" of the first line that holds one
// (a versioned reference yields the definition id alone); empty when another
// character or nothing follows. nullopt when no line holds that path.
std::optional<std::string> definitionIdFromHref(std::string_view href);

}  // namespace training
