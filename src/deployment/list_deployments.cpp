// `list deployments` (of all models) and `list deployments MODEL-ID`.
#include "deployment/operations.h"
#include "deployment/paths.h"
#include "deployment/status.h"
#include "service/error_report.h"
#include "service/listing.h"
#include "service/request.h"

namespace deployment {

namespace {

void fetchAndList(service::Context& ctx, const std::string& token,
                  const std::string& path, const service::Listing& listing) {
  service::Request request;
  request.path = path;
  auto reply = service::send(ctx, token, request);
  if (reply.status != 200) {
    service::displayErrorMsg(ctx, reply);
    return;
  }
  service::printListing(ctx, std::move(reply.body), listing);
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
  auto token = service::beginOperation(ctx);
  if (!token) return;
  ctx.ui.say("Fetching all the deployments ...");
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
  fetchAndList(ctx, *token, instancePath(ctx) + "/deployments", listing);
}

void listModelDeployments(service::Context& ctx, const std::string& modelId) {
  auto token = service::beginOperation(ctx);
  if (!token) return;
  ctx.ui.say("Fetching deployments for the MODEL-ID '" +
             ctx.ui.entityName(modelId) + "' ...");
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
  fetchAndList(ctx, *token, modelDeploymentsPath(ctx, modelId), listing);
}

}  // namespace deployment
