// `list deployments` (of all models) and `list deployments MODEL-ID`.
#include "deployment/operations.h"
#include "deployment/status.h"
#include "service/listing.h"
#include "service/paths.h"
#include "service/session.h"

namespace deployment {

namespace {

void fetchAndList(service::Context& ctx, const std::string& path,
                  const std::string& progress,
                  const service::Listing& listing) {
  auto reply =
      service::call(ctx, service::Request("GET", path), progress, {200});
  if (!reply) return;
  service::printListing(ctx, std::move(reply->body), listing);
}

std::string shownStatus(const service::Document& resource) {
  return deploymentStatus(resource).value_or("-");
}

// What the cells of both listings read: the guid, type and name, and the
// members deploymentStatus reads.
std::vector<std::string> deploymentMembers() {
  return {"metadata.guid", "entity.type", "entity.name",
          "entity.status_details.status", "entity.status"};
}

}  // namespace

void listDeployments(service::Context& ctx) {
  service::Listing listing;
  listing.headers = {"SI No",           "Deployment Id", "Model Id",  "Type",
                     "Deployment Name", "Status",        "created_at"};
  listing.members = deploymentMembers();
  listing.members.push_back("entity.published_model.guid");
  listing.cells = [](const service::Document& d) {
    using service::text;
    return std::vector<std::string>{
        text(d, "metadata.guid"), text(d, "entity.published_model.guid"),
        text(d, "entity.type"),   text(d, "entity.name"),
        shownStatus(d),           text(d, "metadata.created_at")};
  };
  listing.successLine = "List all deployments successful";
  fetchAndList(ctx, service::paths::deployments(ctx.env.get("ML_INSTANCE")),
               "Fetching all the deployments ...", listing);
}

void listModelDeployments(service::Context& ctx, const std::string& modelId) {
  service::Listing listing;
  listing.headers = {"SI No",           "Deployment Id", "Type",
                     "Deployment Name", "Status",        "created_at"};
  listing.members = deploymentMembers();
  listing.cells = [](const service::Document& d) {
    using service::text;
    return std::vector<std::string>{
        text(d, "metadata.guid"), text(d, "entity.type"),
        text(d, "entity.name"), shownStatus(d), text(d, "metadata.created_at")};
  };
  listing.successLine = "List deployments successful";
  fetchAndList(
      ctx, service::paths::modelDeployments(ctx.env.get("ML_INSTANCE"), modelId),
      "Fetching deployments for the MODEL-ID '" + ctx.ui.entityName(modelId) +
          "' ...",
      listing);
}

}  // namespace deployment
