// `delete training-definitions <id>`.
#include "service/error_report.h"
#include "service/request.h"
#include "training/operations.h"

namespace training {

void deleteTrainingDefinition(service::Context& ctx, const std::string& id) {
  auto token = service::beginOperation(ctx);
  if (!token) return;
  ctx.ui.say("Deleting the training-definition '" + ctx.ui.entityName(id) +
             "' ...");
  service::Request request;
  request.method = "DELETE";
  request.path = "/v3/ml_assets/training_definitions/" + service::segment(id);
  auto reply = service::send(ctx, *token, request);
  if (reply.status != 204) {
    service::displayErrorMsg(ctx, reply);
    return;
  }
  ctx.ui.ok();
  ctx.ui.say("Delete training-definition successful");
}

}  // namespace training
