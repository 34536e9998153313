// `show training-runs <id>`: one run as a detail view.
#include "service/documents.h"
#include "service/error_report.h"
#include "service/listing.h"
#include "service/paths.h"
#include "service/request.h"
#include "service/session.h"
#include "training/definition_href.h"
#include "training/operations.h"
#include "util/stop.h"

namespace training {

namespace {

// Builds the detail view of one run in a fixed row order. The command, source bucket and results
// sections appear only when their member is present.
service::DetailView runDetails(const service::Document& run) {
  using service::find;
  using service::object;
  using service::text;
  service::DetailView view("ModelId", text(run, "metadata.guid"));
  view.row("url", text(run, "metadata.url"));

  const auto& definition = object(run, "entity.model_definition");
  view.row("Name", text(definition, "name"));
  // An href with no line holding the definitions path stops the command with status 1. An empty id
  // is accepted and still gives a row.
  auto definitionId = definitionIdFromHref(text(definition, "definition_href"));
  if (!definitionId) throw util::Stop(1);
  view.row("Training definition ID", *definitionId);
  const auto& execution = object(definition, "execution");
  if (find(execution, "command")) {
    view.row("Command", text(execution, "command"));
  }

  const auto& entity = object(run, "entity");
  if (find(entity, "training_data_reference")) {
    view.row("Source bucket",
             text(entity, "training_data_reference.location.bucket"));
  }
  // Once the results reference exists, its location's bucket is always shown; the model location
  // only when it is present.
  if (find(entity, "training_results_reference")) {
    const auto& location =
        object(entity, "training_results_reference.location");
    if (find(location, "model_location")) {
      view.row("Model location", text(location, "model_location"));
    }
    view.row("Target bucket", text(location, "bucket"));
  }
  view.row("Framework name", text(definition, "framework.name"));
  view.row("Framework version", text(definition, "framework.version"));

  const auto& status = object(entity, "status");
  view.row("State", text(status, "state"));
  // When an error is present, its errors list must hold at least one entry; only the first entry's
  // code and message are shown.
  if (find(status, "error")) {
    const auto& errors = service::list(status, "error.errors");
    if (errors.empty()) throw util::Stop(1);
    view.row("error code", text(errors.front(), "code"));
    view.row("error message", text(errors.front(), "message"));
  }
  view.row("Submitted_at", text(status, "submitted_at"));
  return view;
}

}  // namespace

// Fetches the run, accepting 200 or 202, decodes it and prints the view. runDetails may stop the
// command before print is reached.
void showTrainingRun(service::Context& ctx, const std::string& id) {
  auto reply = service::call(
      ctx, service::Request("GET", service::paths::trainingRun(id)),
      "Fetching the training run details with MODEL-ID '" + ctx.ui.entityName(id) + "' ...",
      {200, 202});
  if (!reply) return;
  service::Document doc = service::decodeReply(ctx, reply->body);
  runDetails(doc).print(ctx, "Show training-runs details successful");
}

}  // namespace training
