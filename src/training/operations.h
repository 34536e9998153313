// Training runs, frameworks, training definitions and the train and cancel
// commands.
#pragma once

#include <string>

#include "service/context.h"

namespace training {

// Command handlers.
void runTrain(service::Context& ctx, const service::CommandArgs& args);
void runCancel(service::Context& ctx, const service::CommandArgs& args);

// Training runs.
void listTrainingRuns(service::Context& ctx);
void showTrainingRun(service::Context& ctx, const std::string& id);
void deleteTrainingRun(service::Context& ctx, const std::string& id);
void listFrameworks(service::Context& ctx);

// Training definitions.
void listTrainingDefinitions(service::Context& ctx);
void showTrainingDefinition(service::Context& ctx, const std::string& id);
void deleteTrainingDefinition(service::Context& ctx, const std::string& id);

}  // namespace training
