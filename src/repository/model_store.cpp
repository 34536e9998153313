// Models stored from local files (the record, its content, and the removal
// of the record when the content is not stored) or from the results of a
// training run.
#include "repository/model_store.h"

#include <optional>

#include "command_kit/content_file.h"
#include "command_kit/content_status.h"
#include "command_kit/input_document.h"
#include "command_kit/output_format.h"
#include "service/content_upload.h"
#include "service/credentials.h"
#include "service/documents.h"
#include "service/error_report.h"
#include "service/paths.h"
#include "service/session.h"
#include "util/stop.h"

namespace repository {

namespace {

std::string modelLeftBehind(service::Context& ctx, const std::string& modelId,
                            const std::string& state) {
  return "The model '" + ctx.ui.entityName(modelId) + "' " + state +
         " 'nb ml delete models " + ctx.ui.entityName(modelId) + "'.";
}

// Creates the model record from the document text (a JSON object, sent
// re-encoded); nothing after a reported refusal.
std::optional<CreatedModel> createModel(service::Context& ctx,
                                        const std::string& document) {
  std::string body = service::wireJsonOrStop(service::objectOrStop(document));
  auto session = service::Session::open(ctx);
  if (!session) return std::nullopt;
  service::Request request("POST", service::paths::models());
  request.body = body;
  request.instanceHeader = true;
  auto reply = session->call(request, {201});
  if (!reply) return std::nullopt;
  auto doc = service::decodeReply(ctx, reply->body);
  return CreatedModel{service::text(doc, "metadata.guid"),
                      service::text(doc, "entity.model_version.guid"),
                      "Bearer " + session->token(), doc};
}

// Removes the model record. True when the service confirmed it (a 2xx
// status); prints nothing of its own but what the credential check or the
// token prints.
bool deleteCreatedModel(service::Context& ctx, const std::string& modelId) {
  auto session = service::Session::open(ctx);
  if (!session) return false;
  service::Request request(
      "DELETE",
      service::paths::publishedModel(service::instanceId(ctx.env), modelId));
  try {
    long status = session->send(request).status;
    return status >= 200 && status < 300;
  } catch (const util::Stop&) {
    // A clean-up that gets no reply changes nothing, but leaves the record.
    return false;
  }
}

// Where a run left its results, and the framework it trained with.
struct RunResults {
  service::Document contentLocation = service::Document::object();
  std::optional<service::Document> framework;
};

RunResults readRunResults(const service::Document& run,
                          const std::string& runId) {
  RunResults out;
  const auto& entity = service::object(run, "entity");
  const auto& definition = service::object(entity, "model_definition");
  if (service::has(definition, "framework")) {
    out.framework = service::object(definition, "framework");
  }
  const auto& reference = service::object(entity, "training_results_reference");
  const auto* location = service::find(reference, "location");
  const auto& container = location && location->is_object()
                              ? *location
                              : service::object(reference, "target");
  out.contentLocation["connection"] = service::object(reference, "connection");
  out.contentLocation["type"] = service::text(reference, "type");
  out.contentLocation["source"] = {
      {"bucket", service::text(container, "bucket")}, {"path", runId}};
  return out;
}

// Stores a model that refers to the run's results, described by `document`
// or, without one, named after the run.
std::optional<std::string> storeModelFromRun(
    service::Context& ctx, const std::string& runId,
    std::optional<service::Document> document) {
  auto session = service::Session::open(ctx);
  if (!session) return std::nullopt;
  ctx.ui.say("Starting to store the training-run '" + ctx.ui.entityName(runId) +
             "' ...");

  auto reply = session->send(
      service::Request("GET", service::paths::trainingRun(runId)));
  RunResults results;
  if (reply.status == 200) {
    results = readRunResults(service::decodeReply(ctx, reply.body), runId);
  } else {
    // Reported; the model is still stored, without a content location.
    service::reportServiceError(ctx, reply);
  }

  service::Document body;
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
  auto stored = session->call(post, {202});
  if (!stored) return std::nullopt;
  auto doc = service::decodeReply(ctx, stored->body);
  std::string modelId = service::text(doc, "metadata.guid");
  command_kit::keepResult(ctx, doc);
  ctx.ui.ok();
  ctx.ui.say("Model store successful. Model-ID is '" +
             ctx.ui.entityName(modelId) + "'.");
  command_kit::sayNextStep(ctx, "deploy the model by this id: nb ml deploy " +
                                    modelId + " DEPLOYMENT-NAME");
  return modelId;
}

}  // namespace

bool uploadModelContent(service::Context& ctx, const std::string& contentPath,
                        const CreatedModel& model) {
  service::ContentUpload upload;
  upload.path =
      service::paths::modelVersionContent(model.modelId, model.versionId);
  upload.file = contentPath;
  upload.contentType = "application/octet-stream";
  upload.authorization = model.authorization;
  upload.instanceHeader = true;
  // A refused upload has been reported; the record stays without content,
  // and is named.
  bool uploaded = command_kit::stepAfterCreate(
      ctx,
      modelLeftBehind(
          ctx, model.modelId,
          "was created, but its content was not stored. Delete it with"),
      [&] { return service::uploadContent(ctx, upload); });
  if (!uploaded) return false;
  // The credentials were checked for the create request; every query of
  // the wait takes a fresh token.
  auto session = service::Session::resume(ctx);
  bool stored = false;
  try {
    stored = command_kit::waitForModelContent(session, model.modelId);
  } catch (const util::Stop&) {
    command_kit::reportLeftBehind(
        ctx, modelLeftBehind(
                 ctx, model.modelId,
                 "was created and its content sent, but whether the content "
                 "was stored is not known (see 'nb ml show models " +
                     ctx.ui.entityName(model.modelId) +
                     "'). If it is not wanted, delete it with"));
    throw;
  }
  if (stored) {
    command_kit::keepResult(ctx, model.resource);
    ctx.ui.ok();
    ctx.ui.say("Model store successful. Model-ID is '" +
               ctx.ui.entityName(model.modelId) + "'.");
    return true;
  }
  ctx.ui.failed("Save model failed. Try again later.");
  if (!deleteCreatedModel(ctx, model.modelId)) {
    command_kit::reportLeftBehind(
        ctx, modelLeftBehind(ctx, model.modelId,
                             "could not be removed. Delete it with"));
  }
  return false;
}

std::optional<std::string> storeModel(service::Context& ctx,
                                      const std::string& contentPath,
                                      const std::string& documentPath) {
  // Content files are streamed when uploaded; they are opened first (a
  // source that is not a regular file is copied whole), before the document
  // is read and before anything is created.
  util::ContentSource content =
      command_kit::openContentOrStop(ctx, contentPath);
  std::string document = command_kit::readInputDocument(ctx, documentPath);
  ctx.ui.say("Starting to store ...");
  auto model = createModel(ctx, document);
  // A record without an id cannot take content.
  if (!model || model->modelId.empty()) return std::nullopt;
  if (!uploadModelContent(ctx, content.bodyPath(), *model)) return std::nullopt;
  return model->modelId;
}

std::optional<std::string> storeTrainingRun(service::Context& ctx,
                                            const std::string& runId) {
  return storeModelFromRun(ctx, runId, std::nullopt);
}

std::optional<std::string> storeTrainingRun(service::Context& ctx,
                                            const std::string& runId,
                                            const std::string& documentPath) {
  std::string document = command_kit::readInputDocument(ctx, documentPath);
  // Checked before any request: only an object can take the members.
  return storeModelFromRun(ctx, runId, service::objectOrStop(document));
}

service::Document waitForStoredModel(service::Context& ctx,
                                     const std::string& modelId) {
  static constexpr command_kit::StateReader kReader{
      "Model", command_kit::readContentState, command_kit::contentOutcome,
      [](const service::Document& model) {
        return command_kit::firstErrorMessage(
            model, "entity.model_version.content_status.failure.errors");
      }};
  return command_kit::waitForOutcome(
      ctx, {kReader, modelId, service::paths::model(modelId),
            "nb ml show models " + modelId});
}

}  // namespace repository
