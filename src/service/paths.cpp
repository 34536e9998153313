/*
 * Builds the service paths, relative to the base URL, that commands send requests to. Each
 * identifier goes through below(), which appends it as a single segment encoded by segment() from
 * request.h. Nested paths are built from their parents: a deployment path comes from
 * modelDeployments, which comes from publishedModel, publishedModels and instance in turn.
 * Changing a parent prefix therefore moves every path beneath it. The functions share no state and
 * can be called in any order.
 */
#include "service/paths.h"

#include "service/request.h"

namespace service::paths {

namespace {

// `base` + "/" + the identifier as one segment.
std::string below(std::string base, std::string_view id) {
  // `base` is taken by value, so the concatenation extends a copy. For example,
  // below("/v3/models", "r1") gives "/v3/models/r1", because encoding leaves plain letters and
  // digits as they are.
  return base + "/" + segment(id);
}

std::string instance(std::string_view instanceId) {
  // Every path that is scoped to a service instance starts here, as "/v3/qorix_instances/<id>".
  return below("/v3/qorix_instances", instanceId);
}

}  // namespace

std::string token() { return "/v3/identity/token"; }

std::string trainingRuns() { return "/v3/models"; }
std::string trainingRun(std::string_view runId) {
  return below(trainingRuns(), runId);
}
// Shares the training-run prefix, giving "/v3/models/frameworks".
std::string frameworks() { return trainingRuns() + "/frameworks"; }

// The prefix comes from the header's constant kTrainingDefinitions rather than a literal in this
// file.
std::string trainingDefinitions() { return std::string(kTrainingDefinitions); }
std::string trainingDefinitionsFirstPage() {
  // The query is appended after the path and never passes through segment(). Only the first page
  // is built here; later pages are requested by the complete address the service sends.
  return trainingDefinitions() + "?limit=1000";
}
std::string trainingDefinition(std::string_view definitionId) {
  return below(trainingDefinitions(), definitionId);
}
std::string trainingDefinitionVersion(std::string_view definitionId,
                                      std::string_view versionId) {
  // For example, ("d1", "v2") gives "/v3/ml_assets/training_definitions/d1/versions/v2".
  return below(trainingDefinition(definitionId) + "/versions", versionId);
}
std::string trainingDefinitionContent(std::string_view definitionId,
                                      std::string_view versionId) {
  return trainingDefinitionVersion(definitionId, versionId) + "/content";
}

std::string models() { return "/v3/ml_assets/models"; }
std::string model(std::string_view modelId) { return below(models(), modelId); }
std::string modelContent(std::string_view modelId) {
  return model(modelId) + "/content";
}
std::string modelVersionContent(std::string_view modelId,
                                std::string_view versionId) {
  // Gives ".../models/<model>/versions/<version>/content". No separate path for a model version
  // exists here.
  return below(model(modelId) + "/versions", versionId) + "/content";
}

std::string experiments() { return "/v3/experiments"; }
std::string experiment(std::string_view experimentId) {
  return below(experiments(), experimentId);
}
std::string experimentRuns(std::string_view experimentId) {
  return experiment(experimentId) + "/runs";
}
std::string experimentRun(std::string_view experimentId,
                          std::string_view runId) {
  return below(experimentRuns(experimentId), runId);
}

std::string trainingRunMonitor(std::string_view runId) {
  // The run's path plus "/monitor".
  return trainingRun(runId) + "/monitor";
}
std::string experimentRunMonitor(std::string_view experimentId,
                                 std::string_view runId) {
  return experimentRun(experimentId, runId) + "/monitor";
}

std::string libraries() { return "/v3/libraries"; }
std::string library(std::string_view libraryId) {
  return below(libraries(), libraryId);
}
std::string libraryContent(std::string_view libraryId) {
  return library(libraryId) + "/content";
}
std::string runtimes() { return "/v3/runtimes"; }
std::string runtime(std::string_view runtimeId) {
  return below(runtimes(), runtimeId);
}
std::string runtimeContent(std::string_view runtimeId) {
  return runtime(runtimeId) + "/content";
}

std::string publishedModels(std::string_view instanceId) {
  return instance(instanceId) + "/published_models";
}
std::string publishedModel(std::string_view instanceId,
                           std::string_view modelId) {
  return below(publishedModels(instanceId), modelId);
}
std::string deployments(std::string_view instanceId) {
  // All deployments of the instance, as distinct from modelDeployments, which lists those of one
  // published model.
  return instance(instanceId) + "/deployments";
}
std::string modelDeployments(std::string_view instanceId,
                             std::string_view modelId) {
  return publishedModel(instanceId, modelId) + "/deployments";
}
std::string deployment(std::string_view instanceId, std::string_view modelId,
                       std::string_view deploymentId) {
  return below(modelDeployments(instanceId, modelId), deploymentId);
}
std::string onlineScoring(std::string_view instanceId, std::string_view modelId,
                          std::string_view deploymentId) {
  // For example, ("i", "m", "d") gives
  // "/v3/qorix_instances/i/published_models/m/deployments/d/online".
  return deployment(instanceId, modelId, deploymentId) + "/online";
}

}  // namespace service::paths
