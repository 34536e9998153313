/*
 * Builds the request paths for deployments, each extending the previous one: the instance, then
 * one model's deployments, then a single deployment. Every variable part goes through
 * service::segment before it is joined.
 */
#include "deployment/paths.h"

#include "service/request.h"

namespace deployment {

std::string instancePath(const service::Context& ctx) {
  return "/v3/qorix_instances/" + service::segment(ctx.env.get("ML_INSTANCE"));
}

std::string modelDeploymentsPath(const service::Context& ctx,
                                 const std::string& modelId) {
  return instancePath(ctx) + "/published_models/" + service::segment(modelId) +
         "/deployments";
}

std::string deploymentPath(const service::Context& ctx,
                           const std::string& modelId,
                           const std::string& deploymentId) {
  return modelDeploymentsPath(ctx, modelId) + "/" +
         service::segment(deploymentId);
}

}  // namespace deployment
