// `show training-definitions <id>`: one definition as a detail view.
#include "service/documents.h"
#include "service/error_report.h"
#include "service/listing.h"
#include "service/paths.h"
#include "service/request.h"
#include "service/session.h"
#include "training/operations.h"

namespace training {

// Fetches one definition, accepting 200 or 202, decodes the reply and prints its guid as the
// view's key, followed by five rows in a fixed order; the success line goes to the view's print.
void showTrainingDefinition(service::Context& ctx,
                                   const std::string& id) {
  auto reply = service::call(
      ctx,
      service::Request("GET", service::paths::trainingDefinition(id)),
      "Fetching the training-definition details with ID '" + ctx.ui.entityName(id) + "' ...",
      {200, 202});
  // A failed call returns here, with nothing more printed by this function.
  if (!reply) return;
  service::Document doc = service::decodeReply(ctx, reply->body);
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
