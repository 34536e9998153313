/*
 * Builds the published-models path for the instance that ML_INSTANCE names, passing the instance
 * through service::segment.
 */
#include "repository/operation.h"

#include "service/request.h"

namespace repository {

std::string publishedModelsPath(service::Context& ctx) {
  return "/v3/qorix_instances/" + service::segment(ctx.env.get("ML_INSTANCE")) +
         "/published_models";
}

}  // namespace repository
