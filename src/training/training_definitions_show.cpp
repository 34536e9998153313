// `show training-definitions <id>`: one definition as a detail view.
#include "service/documents.h"
#include "service/error_report.h"
#include "service/listing.h"
#include "service/request.h"
#include "training/operations.h"

namespace training {

void listTrainingDefinitionDetails(service::Context& ctx,
                                   const std::string& id) {
  auto token = service::beginOperation(ctx);
  if (!token) return;
  ctx.ui.say("Fetching the training-definition details with ID '" +
             ctx.ui.entityName(id) + "' ...");
  service::Request request;
  request.path = "/v3/ml_assets/training_definitions/" + service::segment(id);
  auto reply = service::send(ctx, *token, request);
  if (reply.status != 200 && reply.status != 202) {
    service::displayErrorMsg(ctx, reply);
    return;
  }
  service::Document doc = service::decodeReply(ctx, reply.body);
  using service::text;
  service::DetailView view("TrainingDefinitiontId", text(doc, "metadata.guid"));
  view.row("name", text(doc, "entity.name"));
  view.row("framework name", text(doc, "entity.framework.name"));
  view.row("framework version", text(doc, "entity.framework.version"));
  view.row("url", text(doc, "metadata.url"));
  view.row("created_at", text(doc, "metadata.created_at"));
  view.print(ctx, "Show training-definitions details successful");
}

}  // namespace training
