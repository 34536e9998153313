// `list deployments` (of all models) and `list deployments MODEL-ID`.
#include "deployment/operations.h"
#include "deployment/status.h"
#include "service/listing.h"
#include "service/paths.h"
#include "service/session.h"

namespace deployment {

namespace {

// Both listings share this helper. It sends one GET and accepts only status 200. When call yields
// no reply, it returns without printing anything; otherwise the body is moved into printListing
// together with the columns.
void fetchAndList(service::Context& ctx, const std::string& path,
                  const std::string& progress,
                  const service::Listing& listing) {
  auto reply =
      service::call(ctx, service::Request("GET", path), progress, {200});
  if (!reply) return;
  service::printListing(ctx, std::move(reply->body), listing);
}

// The status cell: what deploymentStatus reads, and makes of it.
service::Column statusColumn() {
  // "reads" names both paths the status may come from, so the listing decodes them. compute then
  // chooses between them as deploymentStatus does and shows "-" when neither is there.
  return {.header = "Status",
          .reads = {"entity.status_details.status", "entity.status"},
          .compute = [](const service::Document& resource) {
            return deploymentStatus(resource).value_or("-");
          }};
}

}  // namespace

// Lists every deployment of the ML_INSTANCE instance. It has a Model Id column because the rows
// span several models.
void listDeployments(service::Context& ctx) {
  service::Listing listing{
      .columns = {{"Deployment Id", "metadata.guid"},
                  {"Model Id", "entity.published_model.guid"},
                  {"Type", "entity.type"},
                  {"Deployment Name", "entity.name"},
                  statusColumn(),
                  {"created_at", "metadata.created_at"}},
      .successLine = "List all deployments successful"};
  fetchAndList(ctx, service::paths::deployments(ctx.env.get("ML_INSTANCE")),
               "Fetching all the deployments ...", listing);
}

// Works as listDeployments does but drops the Model Id column, since every row belongs to one
// model. The progress line names the model through entityName.
void listModelDeployments(service::Context& ctx, const std::string& modelId) {
  service::Listing listing{
      .columns = {{"Deployment Id", "metadata.guid"},
                  {"Type", "entity.type"},
                  {"Deployment Name", "entity.name"},
                  statusColumn(),
                  {"created_at", "metadata.created_at"}},
      .successLine = "List deployments successful"};
  fetchAndList(
      ctx, service::paths::modelDeployments(ctx.env.get("ML_INSTANCE"), modelId),
      "Fetching deployments for the MODEL-ID '" + ctx.ui.entityName(modelId) +
          "' ...",
      listing);
}

}  // namespace deployment
