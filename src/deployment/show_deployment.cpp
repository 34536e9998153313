// `show deployments MODEL-ID DEPLOYMENT-ID`: one deployment as a detail view.
#include "deployment/operations.h"
#include "service/listing.h"
#include "service/paths.h"
#include "service/session.h"
#include "util/stop.h"

namespace deployment {

namespace {

// The code and message of the first failure: an object, or the JSON text of
// one. Text that does not decode prints the decoder's message and stops.
void addFailureRows(service::Context& ctx, service::DetailView& view,
                    const service::Document& failure) {
  // An empty errors list stops with status 1, and no rows are added.
  const auto& errors = service::list(failure, "errors");
  if (errors.empty()) throw util::Stop(1);
  const service::Document& first = errors.front();
  service::Document decoded;
  const service::Document* error = nullptr;
  // An object is used in place. A string is parsed into decoded, which is declared outside the
  // branch so that error can still point at it afterwards. Any other kind of entry adds no rows.
  if (first.is_object()) {
    error = &first;
  } else if (first.is_string()) {
    try {
      decoded = service::parseJson(first.get<std::string>());
    } catch (const std::exception& e) {
      ctx.ui.say(e.what());
      throw util::Stop(1);
    }
    error = &decoded;
  } else {
    return;
  }
  view.row("error code", service::text(*error, "code"));
  view.row("error message", service::text(*error, "message"));
}

// Rows come in a fixed order, and Scoring endpoint appears only when present. status_details takes
// precedence over entity.status, as in deploymentStatus, so a document with both shows only the
// detailed status, followed by any failure rows.
service::DetailView deploymentDetails(service::Context& ctx,
                                      const service::Document& d) {
  using service::has;
  using service::text;
  service::DetailView view("DeploymentId", text(d, "metadata.guid"));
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

// Fetches one deployment and accepts only status 200. When there is no reply, it returns quietly;
// otherwise the body is decoded and printed with the success line.
void showDeployment(service::Context& ctx, const std::string& modelId,
                            const std::string& deploymentId) {
  auto reply = service::call(
      ctx,
      service::Request("GET",
                       service::paths::deployment(ctx.env.get("ML_INSTANCE"),
                                                  modelId, deploymentId)),
      "Fetching the details for the deployment '" +
          ctx.ui.entityName(deploymentId) + "' ...",
      {200});
  if (!reply) return;
  service::Document doc = service::decodeReply(ctx, reply->body);
  deploymentDetails(ctx, doc).print(ctx, "Show deployment details successful");
}

}  // namespace deployment
