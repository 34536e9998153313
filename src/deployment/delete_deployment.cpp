// `delete deployments MODEL-ID DEPLOYMENT-ID`.
#include "deployment/operations.h"
#include "deployment/paths.h"
#include "service/operation.h"

namespace deployment {

void deleteDeployment(service::Context& ctx, const std::string& modelId,
                      const std::string& deploymentId) {
  auto request = service::makeRequest("DELETE", deploymentPath(ctx, modelId, deploymentId));
  if (!service::perform(ctx, request,
                        "Deleting deployment '" + ctx.ui.entityName(deploymentId) + "' ...",
                        {204})) {
    return;
  }
  ctx.ui.ok();
  ctx.ui.say("Delete deployment successful");
}

}  // namespace deployment
