// Listing, showing and deleting stored models.
#include "repository/operations.h"
#include "service/documents.h"
#include "service/listing.h"
#include "service/paths.h"
#include "service/session.h"

namespace repository {

// Asks for the published models of the instance that ML_INSTANCE names and prints them as a
// four-column table. Only a 200 reply counts as success.
void listModels(service::Context& ctx) {
  auto reply = service::call(ctx, service::Request("GET", service::paths::publishedModels(ctx.env.get("ML_INSTANCE"))),
                       "Fetching the list of models ...", {200});
  // An empty reply means the request did not succeed, so no table is printed.
  if (!reply) return;
  service::printListing(
      ctx, std::move(reply->body),
      {.columns = {{"Model Id", "metadata.guid"},
                   {"Model Type", "entity.model_type"},
                   {"Model Name", "entity.name"},
                   {"created_at", "metadata.created_at"}},
       .successLine = "List models successful"});
}

// Builds the detail rows in a fixed order from the decoded reply. The Runtime and runtime_url rows
// are added only when their members are present.
void showModel(service::Context& ctx, const std::string& modelId) {
  auto reply = service::call(ctx,
                       service::Request("GET", service::paths::publishedModel(ctx.env.get("ML_INSTANCE"), modelId)),
                       "Fetching the model details with MODEL-ID '" +
                           ctx.ui.entityName(modelId) + "' ...",
                       {200});
  if (!reply) return;
  auto doc = service::decodeReply(ctx, reply->body);
  service::DetailView view("ModelId", service::text(doc, "metadata.guid"));
  view.row("url", service::text(doc, "metadata.url"));
  view.row("Name", service::text(doc, "entity.name"));
  view.row("Type", service::text(doc, "entity.model_type"));
  // Checked with has, so a model without a runtime environment gets no Runtime row.
  if (service::has(doc, "entity.runtime_environment")) {
    view.row("Runtime", service::text(doc, "entity.runtime_environment"));
  }
  const auto* runtime = service::find(doc, "entity.runtime");
  // runtime_url is read only when entity.runtime is an object. A missing member, or a member of
  // any other JSON type, leaves the row out.
  if (runtime && runtime->is_object()) {
    view.row("runtime_url", service::text(*runtime, "url"));
  }
  view.row("Created at", service::text(doc, "metadata.created_at"));
  view.print(ctx, "Show model details successful");
}

// Only a 204 reply counts as a completed delete. The success lines are printed only after it.
void deleteModel(service::Context& ctx, const std::string& modelId) {
  auto reply = service::call(
      ctx,
      service::Request("DELETE",
                  service::paths::publishedModel(ctx.env.get("ML_INSTANCE"), modelId)),
      "Deleting the model '" + ctx.ui.entityName(modelId) + "' ...", {204});
  if (!reply) return;
  ctx.ui.ok();
  ctx.ui.say("Delete model successful");
}

}  // namespace repository
