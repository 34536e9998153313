// `delete deployments MODEL-ID DEPLOYMENT-ID`.
#include "deployment/operations.h"
#include "service/paths.h"
#include "service/session.h"

namespace deployment {

// Sends a DELETE for the deployment and prints the success lines only when the service accepts it.
void deleteDeployment(service::Context& ctx, const std::string& modelId,
                      const std::string& deploymentId) {
  // The instance id is read directly from the ML_INSTANCE environment entry.
  auto request = service::Request("DELETE", service::paths::deployment(ctx.env.get("ML_INSTANCE"), modelId,
                                 deploymentId));
  // Only a 204 reply counts as accepted; for any other outcome the function returns before ok and
  // the success line are printed.
  if (!service::call(ctx, request,
                        "Deleting deployment '" + ctx.ui.entityName(deploymentId) + "' ...",
                        {204})) {
    return;
  }
  ctx.ui.ok();
  ctx.ui.say("Delete deployment successful");
}

}  // namespace deployment
