// Deployments and scoring.
#pragma once

#include <string>

#include "service/context.h"

namespace deployment {

void runDeploy(service::Context& ctx, const service::CommandArgs& args);
void runScore(service::Context& ctx, const service::CommandArgs& args);

void listAllDeployments(service::Context& ctx);
void listDeployments(service::Context& ctx, const std::string& modelId);
void listDeploymentsDetails(service::Context& ctx, const std::string& modelId,
                            const std::string& deploymentId);
void deleteDeployment(service::Context& ctx, const std::string& modelId,
                      const std::string& deploymentId);

}  // namespace deployment
