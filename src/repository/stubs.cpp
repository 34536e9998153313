// Operations not built yet: they print nothing and send nothing.
// Each is removed from here as it is built.
#include "repository/operations.h"

namespace repository {
// Each parameter is unnamed, so nothing passed in is read or changed.
void runStore(service::Context&, const service::CommandArgs&) {}
void runModels(service::Context&, const service::CommandArgs&) {}
void runExperiments(service::Context&, const service::CommandArgs&) {}
void runLibraries(service::Context&, const service::CommandArgs&) {}
void runRuntimes(service::Context&, const service::CommandArgs&) {}
void listModels(service::Context&) {}
void listModelDetails(service::Context&, const std::string&) {}
void deleteModel(service::Context&, const std::string&) {}
void listExperiments(service::Context&) {}
void listExperimentDetails(service::Context&, const std::string&) {}
void deleteExperiment(service::Context&, const std::string&) {}
void listExperimentRuns(service::Context&, const std::string&) {}
void listExperimentRunDetails(service::Context&, const std::string&, const std::string&) {}
void deleteExperiments(service::Context&, const std::string&, const std::string&) {}
void listTrainingRunsExperimentRun(service::Context&, const std::string&, const std::string&) {}
void listallLibraries(service::Context&) {}
// The caller receives a default-constructed NameAndVersion, not values from the service.
NameAndVersion getLibraryMetadata(service::Context&, const std::string&, bool) {return {};}
void deleteLibrary(service::Context&, const std::string&) {}
void listallRuntimes(service::Context&) {}
NameAndVersion getRuntimeMetadata(service::Context&, const std::string&, bool) {return {};}
void deleteRuntime(service::Context&, const std::string&) {}

}  // namespace repository
