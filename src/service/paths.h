// Every path of the service a command sends a request to, below the base
// URL. Identifiers are encoded here, each as one path segment.
#pragma once

#include <string>
#include <string_view>

namespace service::paths {

inline constexpr std::string_view kTrainingDefinitions =
    "/v3/ml_assets/training_definitions";

std::string token();

// Training runs and the frameworks they can use.
std::string trainingRuns();
std::string trainingRun(std::string_view runId);
std::string frameworks();

// Training definitions; the listing's first page asks for the largest page.
std::string trainingDefinitions();
std::string trainingDefinitionsFirstPage();
std::string trainingDefinition(std::string_view definitionId);
std::string trainingDefinitionVersion(std::string_view definitionId,
                                      std::string_view versionId);
std::string trainingDefinitionContent(std::string_view definitionId,
                                      std::string_view versionId);

// Stored models.
std::string models();
std::string model(std::string_view modelId);
std::string modelContent(std::string_view modelId);
std::string modelVersionContent(std::string_view modelId,
                                std::string_view versionId);

// Experiments and their runs.
std::string experiments();
std::string experiment(std::string_view experimentId);
std::string experimentRuns(std::string_view experimentId);
std::string experimentRun(std::string_view experimentId,
                          std::string_view runId);

// The monitoring streams of a training run and of an experiment run.
std::string trainingRunMonitor(std::string_view runId);
std::string experimentRunMonitor(std::string_view experimentId,
                                 std::string_view runId);

// Libraries and runtimes, with their content.
std::string libraries();
std::string library(std::string_view libraryId);
std::string libraryContent(std::string_view libraryId);
std::string runtimes();
std::string runtime(std::string_view runtimeId);
std::string runtimeContent(std::string_view runtimeId);

// Below the service instance (ML_INSTANCE): published models and their
// deployments.
std::string publishedModels(std::string_view instanceId);
std::string publishedModel(std::string_view instanceId,
                           std::string_view modelId);
std::string deployments(std::string_view instanceId);
std::string modelDeployments(std::string_view instanceId,
                             std::string_view modelId);
std::string deployment(std::string_view instanceId, std::string_view modelId,
                       std::string_view deploymentId);
std::string onlineScoring(std::string_view instanceId, std::string_view modelId,
                          std::string_view deploymentId);

}  // namespace service::paths
