// The repository: models, experiments and their runs, libraries, runtimes,
// and the store command.
#pragma once

#include <string>

#include "service/context.h"

namespace repository {

// Command handlers.
void runStore(service::Context& ctx, const service::CommandArgs& args);
void runModels(service::Context& ctx, const service::CommandArgs& args);
void runExperiments(service::Context& ctx, const service::CommandArgs& args);
void runLibraries(service::Context& ctx, const service::CommandArgs& args);
// runRuntimes takes `download ID`, `upload ID CONTENT` or `update ID DOCUMENT`. Any other first
// word or word count prints the usage text.
void runRuntimes(service::Context& ctx, const service::CommandArgs& args);

// Models.
void listModels(service::Context& ctx);
// showModel prints a detail view of the model with this id under the ML_INSTANCE instance. A reply
// other than 200 ends it before anything is printed.
void showModel(service::Context& ctx, const std::string& modelId);
// deleteModel counts only a 204 reply as success.
void deleteModel(service::Context& ctx, const std::string& modelId);

// Experiments and experiment runs.
void listExperiments(service::Context& ctx);
void showExperiment(service::Context& ctx,
                           const std::string& experimentId);
void deleteExperiment(service::Context& ctx, const std::string& experimentId);
void listExperimentRuns(service::Context& ctx, const std::string& experimentId);
void showExperimentRun(service::Context& ctx,
                              const std::string& experimentId,
                              const std::string& runId);
void deleteExperimentRun(service::Context& ctx, const std::string& experimentId,
                       const std::string& runId);
void listExperimentRunTrainingRuns(service::Context& ctx,
                                   const std::string& experimentId,
                                   const std::string& runId);

// Libraries and runtimes.
void listLibraries(service::Context& ctx);
void showLibrary(service::Context& ctx, const std::string& id);
void deleteLibrary(service::Context& ctx, const std::string& id);
// listRuntimes, showRuntime and deleteRuntime are also declared in runtimes.h with the same
// parameters.
void listRuntimes(service::Context& ctx);
// showRuntime always fetches the runtime and prints it. The content download reads the same record
// quietly, because it needs only the name.
void showRuntime(service::Context& ctx, const std::string& id);
// deleteRuntime succeeds only on a 204 reply.
void deleteRuntime(service::Context& ctx, const std::string& id);

}  // namespace repository
