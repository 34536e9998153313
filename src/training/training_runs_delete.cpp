// `delete training-runs <id>`.
#include "service/operation.h"
#include "training/operations.h"

namespace training {

void deleteTrainingRun(service::Context& ctx, const std::string& id) {
  auto request = service::makeRequest("DELETE", "/v3/models/" + service::segment(id));
  if (!service::perform(ctx, request,
                        "Deleting the training run '" + ctx.ui.entityName(id) + "' ...",
                        {204})) {
    return;
  }
  ctx.ui.ok();
  ctx.ui.say("Delete training-runs successful");
}

}  // namespace training
