// Deployments and scoring.
#pragma once

#include <string>

#include "service/context.h"

namespace deployment {

// deploy's "--batch, -b": a batch deployment described by a file.
inline constexpr service::Option kBatchOption{"batch", "b",
                                              service::Option::Kind::Switch};

// These are the entry points for deploy and score; each receives the parsed command words and
// options.
void runDeploy(service::Context& ctx, const service::CommandArgs& args);
void runScore(service::Context& ctx, const service::CommandArgs& args);

// The listings and the detail view take the service instance from ML_INSTANCE in ctx.env to build
// their request paths.
void listDeployments(service::Context& ctx);
void listModelDeployments(service::Context& ctx, const std::string& modelId);
void showDeployment(service::Context& ctx, const std::string& modelId,
                            const std::string& deploymentId);
void deleteDeployment(service::Context& ctx, const std::string& modelId,
                      const std::string& deploymentId);

}  // namespace deployment
