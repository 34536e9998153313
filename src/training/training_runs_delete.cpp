// `delete training-runs <id>`.
#include "service/paths.h"
#include "service/session.h"
#include "training/operations.h"

namespace training {

// DELETE on the run's path, counting only a 204 as success; the ok mark and the success line
// follow only then.
void deleteTrainingRun(service::Context& ctx, const std::string& id) {
  auto request = service::Request("DELETE", service::paths::trainingRun(id));
  if (!service::call(ctx, request,
                        "Deleting the training run '" + ctx.ui.entityName(id) + "' ...",
                        {204})) {
    return;
  }
  ctx.ui.ok();
  ctx.ui.say("Delete training-runs successful");
}

}  // namespace training
