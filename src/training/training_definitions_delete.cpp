// `delete training-definitions <id>`.
#include "service/paths.h"
#include "service/session.h"
#include "training/operations.h"

namespace training {

// Sends DELETE for the definition and counts only a 204 as success; any other outcome returns
// before the ok mark and the success line.
void deleteTrainingDefinition(service::Context& ctx, const std::string& id) {
  auto request = service::Request(
      "DELETE", service::paths::trainingDefinition(id));
  if (!service::call(ctx, request,
                        "Deleting the training-definition '" + ctx.ui.entityName(id) + "' ...",
                        {204})) {
    return;
  }
  ctx.ui.ok();
  ctx.ui.say("Delete training-definition successful");
}

}  // namespace training
