// `delete deployments MODEL-ID DEPLOYMENT-ID`.
#include "deployment/operations.h"
#include "deployment/paths.h"
#include "service/error_report.h"
#include "service/request.h"

namespace deployment {

void deleteDeployment(service::Context& ctx, const std::string& modelId,
                      const std::string& deploymentId) {
  auto token = service::beginOperation(ctx);
  if (!token) return;
  ctx.ui.say("Deleting deployment '" + ctx.ui.entityName(deploymentId) +
             "' ...");
  service::Request request;
  request.method = "DELETE";
  request.path = deploymentPath(ctx, modelId, deploymentId);
  auto reply = service::send(ctx, *token, request);
  if (reply.status != 204) {
    service::displayErrorMsg(ctx, reply);
    return;
  }
  ctx.ui.ok();
  ctx.ui.say("Delete deployment successful");
}

}  // namespace deployment
