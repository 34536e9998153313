// `delete training-runs <id>`.
#include "service/error_report.h"
#include "service/request.h"
#include "training/operations.h"

namespace training {

void deleteTrainedModel(service::Context& ctx, const std::string& id) {
  auto token = service::beginOperation(ctx);
  if (!token) return;
  ctx.ui.say("Deleting the training run '" + ctx.ui.entityName(id) + "' ...");
  service::Request request;
  request.method = "DELETE";
  request.path = "/v3/models/" + service::segment(id);
  auto reply = service::send(ctx, *token, request);
  if (reply.status != 204) {
    service::displayErrorMsg(ctx, reply);
    return;
  }
  ctx.ui.ok();
  ctx.ui.say("Delete training-runs successful");
}

}  // namespace training
