// A model stored from the results of a training run: no content upload, the
// model refers to the results where they lie.
#include <optional>

#include "repository/model_store.h"
#include "service/documents.h"
#include "service/error_report.h"
#include "service/paths.h"
#include "service/session.h"

namespace repository {

namespace {

// contentLocation begins as an object, so the model body gets an object-valued content_location
// even when the run could not be read.
struct RunResults {
  service::Document contentLocation = service::Document::object();
  std::optional<service::Document> framework;
};

// The bucket comes from the reference's location when that member is an object, and otherwise from
// its target; the source path is the run id itself, not a value read from the reply.
RunResults resultsOfRun(const service::Document& run,
                        const std::string& runId) {
  RunResults out;
  const auto& entity = service::object(run, "entity");
  const auto& definition = service::object(entity, "model_definition");
  if (service::has(definition, "framework")) {
    out.framework = service::object(definition, "framework");
  }
  const auto& reference = service::object(entity, "training_results_reference");
  const auto* location = service::find(reference, "location");
  // With location {"bucket":"a"} and target {"bucket":"b"} the bucket is "a"; a missing or
  // non-object location gives "b".
  const auto& container = location && location->is_object()
                              ? *location
                              : service::object(reference, "target");
  out.contentLocation["connection"] = service::object(reference, "connection");
  out.contentLocation["type"] = service::text(reference, "type");
  out.contentLocation["source"] = {
      {"bucket", service::text(container, "bucket")}, {"path", runId}};
  return out;
}

void storeFromRun(service::Context& ctx, const std::string& runId,
                  std::optional<service::Document> document) {
  auto session = service::Session::open(ctx);
  // Without a session nothing is sent and nothing more is printed here.
  if (!session) return;
  ctx.ui.say("Starting to store the training-run '" + ctx.ui.entityName(runId) +
             "' ...");

  auto reply =
      session->send(service::Request("GET", service::paths::trainingRun(runId)));
  // Stays default-constructed unless the GET answers 200.
  RunResults results;
  if (reply.status == 200) {
    results = resultsOfRun(service::decodeReply(ctx, reply.body), runId);
  } else {
    // Reported; the model is still stored, without a content location.
    service::reportServiceError(ctx, reply);
  }

  service::Document body;
  // A supplied document takes the place of the default name and description; content_location and
  // framework are then set over any members of the same names it holds.
  if (document) {
    body = std::move(*document);
  } else {
    body = service::Document::object();
    body["name"] = runId;
    body["description"] = "saved from CLI";
  }
  body["content_location"] = std::move(results.contentLocation);
  if (results.framework) body["framework"] = std::move(*results.framework);

  service::Request post("POST", service::paths::models());
  post.body = service::wireJsonOrStop(body);
  // Only 202 counts as stored; any other result returns before the success lines.
  auto stored = session->call(post, {202});
  if (!stored) return;
  auto doc = service::decodeReply(ctx, stored->body);
  std::string modelId = service::text(doc, "metadata.guid");
  ctx.ui.ok();
  ctx.ui.say("Model store successful. Model-ID is '" +
             ctx.ui.entityName(modelId) + "'.");
}

}  // namespace

void saveTrainedModelV3Repo(service::Context& ctx, const std::string& runId) {
  // No document, so the model gets the run id as its name and the fixed description.
  storeFromRun(ctx, runId, std::nullopt);
}

void saveTrainedModelV3RepoWithMeta(service::Context& ctx,
                                    const std::string& runId,
                                    const std::string& document) {
  // Checked before any request: only an object can take the members.
  storeFromRun(ctx, runId, service::objectOrStop(document));
}

}  // namespace repository
