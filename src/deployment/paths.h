// Where deployments live: below the service instance of ML_INSTANCE.
#pragma once

#include <string>

#include "service/context.h"

namespace deployment {

// "/v3/qorix_instances/{instance}"
std::string instancePath(const service::Context& ctx);

// ".../published_models/{model}/deployments"
std::string modelDeploymentsPath(const service::Context& ctx,
                                 const std::string& modelId);

// ".../published_models/{model}/deployments/{deployment}"
std::string deploymentPath(const service::Context& ctx,
                           const std::string& modelId,
                           const std::string& deploymentId);

}  // namespace deployment
