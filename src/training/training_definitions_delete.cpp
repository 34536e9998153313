// `delete training-definitions <id>`.
#include "service/operation.h"
#include "training/operations.h"

namespace training {

void deleteTrainingDefinition(service::Context& ctx, const std::string& id) {
  auto request = service::makeRequest(
      "DELETE", "/v3/ml_assets/training_definitions/" + service::segment(id));
  if (!service::perform(ctx, request,
                        "Deleting the training-definition '" + ctx.ui.entityName(id) + "' ...",
                        {204})) {
    return;
  }
  ctx.ui.ok();
  ctx.ui.say("Delete training-definition successful");
}

}  // namespace training
