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
void runRuntimes(service::Context& ctx, const service::CommandArgs& args);

// Models.
void listModels(service::Context& ctx);
void listModelDetails(service::Context& ctx, const std::string& modelId);
void deleteModel(service::Context& ctx, const std::string& modelId);

// Experiments and experiment runs.
void listExperiments(service::Context& ctx);
void listExperimentDetails(service::Context& ctx,
                           const std::string& experimentId);
void deleteExperiment(service::Context& ctx, const std::string& experimentId);
void listExperimentRuns(service::Context& ctx, const std::string& experimentId);
void listExperimentRunDetails(service::Context& ctx,
                              const std::string& experimentId,
                              const std::string& runId);
void deleteExperiments(service::Context& ctx, const std::string& experimentId,
                       const std::string& runId);
void listTrainingRunsExperimentRun(service::Context& ctx,
                                   const std::string& experimentId,
                                   const std::string& runId);

// Libraries and runtimes. The metadata reads return the name and version.
struct NameAndVersion {
  std::string name;
  std::string version;
};
void listallLibraries(service::Context& ctx);
NameAndVersion getLibraryMetadata(service::Context& ctx, const std::string& id,
                                  bool quiet);
void deleteLibrary(service::Context& ctx, const std::string& id);
void listallRuntimes(service::Context& ctx);
NameAndVersion getRuntimeMetadata(service::Context& ctx, const std::string& id,
                                  bool quiet);
void deleteRuntime(service::Context& ctx, const std::string& id);

}  // namespace repository
