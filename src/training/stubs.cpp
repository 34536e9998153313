// Operations not built yet: they print nothing and send nothing.
// Each is removed from here as it is built.
#include "training/operations.h"

namespace training {
void runTrain(service::Context&, const service::CommandArgs&) {}
void runCancel(service::Context&, const service::CommandArgs&) {}
void listTrainedModels(service::Context&) {}
void listTrainedModelDetails(service::Context&, const std::string&) {}
void deleteTrainedModel(service::Context&, const std::string&) {}
void listFrameworks(service::Context&) {}
void listTrainingDefinitions(service::Context&) {}
void listTrainingDefinitionDetails(service::Context&, const std::string&) {}
void deleteTrainingDefinition(service::Context&, const std::string&) {}

}  // namespace training
