// Deployments of stored models: list, show and delete.
#pragma once

#include <string>
#include <string_view>

#include "command_kit/listing.h"
#include "command_kit/outcome_wait.h"
#include "service/context.h"

namespace deployment {

// Every deployment of every model as a table; a refusal is reported and
// ends the command with status 0, an unreadable reply stops it.
void listDeployments(service::Context& ctx);
// The columns of its table, and of the table of one model's deployments.
const std::vector<command_kit::Column>& deploymentColumns();
const std::vector<command_kit::Column>& modelDeploymentColumns();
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

// Where a deployment's status leads, whatever the case of its letters:
// "DEPLOY_SUCCESS", "ACTIVE" and "READY" are a success, "DEPLOY_FAILED",
// "DEPLOY_FAILURE", "FAILED", "ERROR" and "CANCELED" a failure; any other
// word means the deployment is still being made. A deployment that shows no
// status at all ("-") has nothing to wait for and counts as ready.
command_kit::Outcome deploymentOutcome(std::string_view status);

// `--wait`: follows the deployment until it is ready. Stops the command with
// status 1 when it failed. The deployment in its final state.
service::Document waitForDeployment(service::Context& ctx,
                                    const std::string& modelId,
                                    const std::string& deploymentId);

}  // namespace deployment
