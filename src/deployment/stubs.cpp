// Operations not built yet: they print nothing and send nothing.
// Each is removed from here as it is built.
#include "deployment/operations.h"

namespace deployment {
void runDeploy(service::Context&, const service::CommandArgs&) {}
void runScore(service::Context&, const service::CommandArgs&) {}
void listAllDeployments(service::Context&) {}
void listDeployments(service::Context&, const std::string&) {}
void listDeploymentsDetails(service::Context&, const std::string&, const std::string&) {}
void deleteDeployment(service::Context&, const std::string&, const std::string&) {}

}  // namespace deployment
