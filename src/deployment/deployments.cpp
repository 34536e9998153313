// Deployments: `list deployments [MODEL-ID]`, `show deployments MODEL-ID
// DEPLOYMENT-ID` and `delete deployments MODEL-ID DEPLOYMENT-ID`.
#include "deployment/deployments.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "command_kit/listing.h"
#include "service/credentials.h"
#include "service/paths.h"
#include "service/session.h"
#include "util/stop.h"

namespace deployment {

namespace {

// The status shown for a deployment: `entity.status_details.status` when
// `status_details` is there, else `entity.status` when that is there, else
// nothing. A member that is there but not of the expected kind stops the
// command. (The deployment listings decode only the members they name; they
// name these two paths.)
std::optional<std::string> readDeploymentStatus(
    const service::Document& resource) {
  // status_details takes precedence: when it is present, its status is used even if entity.status
  // is also present.
  if (service::has(resource, "entity.status_details")) {
    return service::text(resource, "entity.status_details.status");
  }
  if (service::has(resource, "entity.status")) {
    return service::text(resource, "entity.status");
  }
  return std::nullopt;
}

// Every listing here is a single GET whose only accepted status is 200.
void fetchAndList(service::Context& ctx, const std::string& path,
                  const std::string& progress,
                  const command_kit::Listing& listing) {
  command_kit::fetchListing(ctx, service::Request("GET", path), progress, {200},
                            listing);
}

// The status cell: what readDeploymentStatus reads, and makes of it.
command_kit::Column statusColumn() {
  // reads names both status paths so that the listing decodes them for compute; a row with neither
  // path shows "-".
  return {.header = "Status",
          .reads = {"entity.status_details.status", "entity.status"},
          .compute = [](const service::Document& resource) {
            return readDeploymentStatus(resource).value_or("-");
          }};
}

// The code and message of the first failure: an object, or the JSON text of
// one. Text that does not decode prints the decoder's message and stops.
void addFailureRows(service::Context& ctx, command_kit::DetailView& view,
                    const service::Document& failure) {
  // A failure whose error list is empty stops the command instead of printing blank rows.
  const auto& errors = service::list(failure, "errors");
  if (errors.empty()) {
    throw util::Stop(1, "has an empty list of errors in its failure",
                     util::StopIn::Document);
  }
  const service::Document& first = errors.front();
  service::Document decoded;
  const service::Document* error = nullptr;
  // An object is used as it is, and a string is decoded as JSON text. An error of any other kind
  // adds no rows and does not stop the command.
  if (first.is_object()) {
    error = &first;
  } else if (first.is_string()) {
    try {
      decoded = service::parseJson(first.get<std::string>());
    } catch (const std::exception& e) {
      // The decoder's own message is printed before the stop, so the user sees why the text was
      // rejected.
      ctx.ui.say(e.what());
      throw util::Stop(1, "has an error text in its failure that is not JSON",
                       util::StopIn::Document);
    }
    // decoded is a local that lives until the function returns, so the pointer remains valid for
    // the two rows below.
    error = &decoded;
  } else {
    return;
  }
  view.row("error code", service::text(*error, "code"));
  view.row("error message", service::text(*error, "message"));
}

// Builds the detail rows in their display order. The scoring endpoint and the failure rows appear
// only when their members exist. Status follows the same precedence as readDeploymentStatus.
command_kit::DetailView deploymentDetails(service::Context& ctx,
                                          const service::Document& d) {
  using service::has;
  using service::text;
  command_kit::DetailView view("DeploymentId", text(d, "metadata.guid"));
  // Batch deployments can lack a scoring URL, so this row is optional, unlike Name or Runtime.
  if (has(d, "entity.scoring_url")) {
    view.row("Scoring endpoint", text(d, "entity.scoring_url"));
  }
  view.row("Name", text(d, "entity.name"));
  view.row("Model Type", text(d, "entity.model_type"));
  view.row("Deployment Type", text(d, "entity.type"));
  view.row("Runtime", text(d, "entity.runtime_environment"));
  if (has(d, "entity.status_details")) {
    const auto& details = service::object(d, "entity.status_details");
    view.row("Status", text(details, "status"));
    if (has(details, "failure")) {
      addFailureRows(ctx, view, service::at(details, "failure"));
    }
  } else if (has(d, "entity.status")) {
    view.row("Status", text(d, "entity.status"));
  }
  view.row("Created at", text(d, "metadata.created_at"));
  return view;
}

}  // namespace

// Built once and shared across calls; unlike the per-model listing, the all-deployments listing
// also shows the owning model's id.
const std::vector<command_kit::Column>& deploymentColumns() {
  static const std::vector<command_kit::Column> columns{
      {"Deployment Id", "metadata.guid"},
      {"Model Id", "entity.published_model.guid"},
      {"Type", "entity.type"},
      {"Deployment Name", "entity.name"},
      statusColumn(),
      {"created_at", "metadata.created_at"}};
  return columns;
}

const std::vector<command_kit::Column>& modelDeploymentColumns() {
  static const std::vector<command_kit::Column> columns{
      {"Deployment Id", "metadata.guid"},
      {"Type", "entity.type"},
      {"Deployment Name", "entity.name"},
      statusColumn(),
      {"created_at", "metadata.created_at"}};
  return columns;
}

// Lists the deployments of every model in the instance.
void listDeployments(service::Context& ctx) {
  command_kit::Listing listing{
      .columns = deploymentColumns(),
      .successLine = "List all deployments successful"};
  fetchAndList(ctx, service::paths::deployments(service::instanceId(ctx.env)),
               "Fetching all the deployments ...", listing);
}

void listModelDeployments(service::Context& ctx, const std::string& modelId) {
  command_kit::Listing listing{.columns = modelDeploymentColumns(),
                               .successLine = "List deployments successful"};
  fetchAndList(
      ctx,
      service::paths::modelDeployments(service::instanceId(ctx.env), modelId),
      "Fetching deployments for the MODEL-ID '" + ctx.ui.entityName(modelId) +
          "' ...",
      listing);
}

void showDeployment(service::Context& ctx, const std::string& modelId,
                    const std::string& deploymentId) {
  auto reply = service::call(
      ctx,
      service::Request("GET",
                       service::paths::deployment(service::instanceId(ctx.env),
                                                  modelId, deploymentId)),
      "Fetching the details for the deployment '" +
          ctx.ui.entityName(deploymentId) + "' ...",
      {200});
  if (!reply) return;
  service::Document doc = service::decodeReply(ctx, reply->body);
  // The decoded document is passed along with the view, which presumably lets print output the raw
  // reply when JSON output is selected.
  deploymentDetails(ctx, doc).print(ctx, "Show deployment details successful",
                                    doc);
}

void deleteDeployment(service::Context& ctx, const std::string& modelId,
                      const std::string& deploymentId) {
  auto request = service::Request(
      "DELETE", service::paths::deployment(service::instanceId(ctx.env),
                                           modelId, deploymentId));
  if (!service::call(
          ctx, request,
          "Deleting deployment '" + ctx.ui.entityName(deploymentId) + "' ...",
          {204})) {
    return;
  }
  ctx.ui.ok();
  ctx.ui.say("Delete deployment successful");
}

// The comparison ignores case because the word is upper-cased first: "deploy_success" counts as
// Succeeded. "-", the text shown when a deployment has no status, also counts as Succeeded. Any
// status not listed, for example "DEPLOY_IN_PROGRESS", is Going.
command_kit::Outcome deploymentOutcome(std::string_view status) {
  std::string word(status);
  std::transform(word.begin(), word.end(), word.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  for (std::string_view ready : {"DEPLOY_SUCCESS", "ACTIVE", "READY", "-"}) {
    if (word == ready) return command_kit::Outcome::Succeeded;
  }
  for (std::string_view failed :
       {"DEPLOY_FAILED", "DEPLOY_FAILURE", "FAILED", "ERROR", "CANCELED"}) {
    if (word == failed) return command_kit::Outcome::Failed;
  }
  return command_kit::Outcome::Going;
}

service::Document waitForDeployment(service::Context& ctx,
                                    const std::string& modelId,
                                    const std::string& deploymentId) {
  // The reader shares the status logic with the listing columns, so a deployment with no status
  // reads as "-" and counts as Succeeded. The failure message comes from the first entry of
  // status_details.failure.errors.
  static constexpr command_kit::StateReader kReader{
      "Deployment",
      [](const service::Document& deployment) {
        return readDeploymentStatus(deployment).value_or("-");
      },
      deploymentOutcome,
      [](const service::Document& deployment) {
        return command_kit::firstErrorMessage(
            deployment, "entity.status_details.failure.errors");
      }};
  std::string instance = service::instanceId(ctx.env);
  // The last field is the command a user can run later to check the deployment again.
  return command_kit::waitForOutcome(
      ctx, {kReader, deploymentId,
            service::paths::deployment(instance, modelId, deploymentId),
            "nb ml show deployments " + modelId + " " + deploymentId});
}

}  // namespace deployment
