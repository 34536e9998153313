// Deployments of stored models: list, show and delete.
#pragma once

#include <string>

#include "service/context.h"

namespace deployment {

// Every deployment of every model as a table; a refusal is reported and
// ends the command with status 0, an unreadable reply stops it.
void listDeployments(service::Context& ctx);
// The deployments of one model as a table; fails as listDeployments.
void listModelDeployments(service::Context& ctx, const std::string& modelId);
// One deployment as a detail view, with the first failure's code and message
// when it has one; fails as listDeployments.
void showDeployment(service::Context& ctx, const std::string& modelId,
                    const std::string& deploymentId);
// Deletes one deployment; a refusal is reported and ends the command with
// status 0.
void deleteDeployment(service::Context& ctx, const std::string& modelId,
                      const std::string& deploymentId);

}  // namespace deployment
