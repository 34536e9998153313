#include "repository/model_store.h"

#include "repository/content_status.h"
#include "service/content_file.h"
#include "service/documents.h"
#include "service/paths.h"
#include "service/session.h"
#include "training/upload.h"
#include "util/stop.h"

namespace repository {

CreatedModel createV3Model(service::Context& ctx, const std::string& document) {
  std::string body = service::wireJsonOrStop(service::objectOrStop(document));
  auto session = service::Session::open(ctx);
  if (!session) return {};
  service::Request request("POST", service::paths::models());
  request.body = body;
  request.instanceHeader = true;
  auto reply = session->call(request, {201});
  if (!reply) return {};
  auto doc = service::decodeReply(ctx, reply->body);
  return {service::text(doc, "metadata.guid"),
          service::text(doc, "entity.model_version.guid"),
          "Bearer " + session->token()};
}

namespace {

std::string modelLeftBehind(service::Context& ctx, const std::string& modelId,
                            const std::string& state) {
  return "The model '" + ctx.ui.entityName(modelId) + "' " + state +
         " 'nb ml delete models " + ctx.ui.entityName(modelId) + "'.";
}

}  // namespace

void uploadModelContent(service::Context& ctx, const std::string& contentPath,
                        const CreatedModel& model) {
  training::ContentUpload upload;
  upload.path = service::paths::modelVersionContent(model.modelId,
                                                    model.versionId);
  upload.file = contentPath;
  upload.contentType = "application/octet-stream";
  upload.authorization = model.authorization;
  upload.instanceHeader = true;
  // A refused upload has been reported; the record stays without content,
  // and is named.
  bool uploaded = service::stepAfterCreate(
      ctx,
      modelLeftBehind(
          ctx, model.modelId,
          "was created, but its content was not stored. Delete it with"),
      [&] { return training::uploadContent(ctx, upload) == 200; });
  if (!uploaded) return;
  // The credentials were checked for the create request; every query of
  // the wait takes a fresh token.
  auto session = service::Session::resume(ctx);
  bool stored = false;
  try {
    stored = pollForStatus(session, model.modelId);
  } catch (const util::Stop&) {
    service::reportLeftBehind(
        ctx, modelLeftBehind(
                 ctx, model.modelId,
                 "was created and its content sent, but whether the content "
                 "was stored is not known (see 'nb ml show models " +
                     ctx.ui.entityName(model.modelId) +
                     "'). If it is not wanted, delete it with"));
    throw;
  }
  if (stored) {
    ctx.ui.ok();
    ctx.ui.say("Model store successful. Model-ID is '" +
               ctx.ui.entityName(model.modelId) + "'.");
    return;
  }
  ctx.ui.failed("Save model failed. Try again later.");
  if (!deleteModelCleanUp(ctx, model.modelId)) {
    service::reportLeftBehind(
        ctx, modelLeftBehind(ctx, model.modelId,
                             "could not be removed. Delete it with"));
  }
}

bool deleteModelCleanUp(service::Context& ctx, const std::string& modelId) {
  auto session = service::Session::open(ctx);
  if (!session) return false;
  service::Request request(
      "DELETE",
      service::paths::publishedModel(ctx.env.get("ML_INSTANCE"), modelId));
  try {
    long status = session->send(request).status;
    return status >= 200 && status < 300;
  } catch (const util::Stop&) {
    // A clean-up that gets no reply changes nothing, but leaves the record.
    return false;
  }
}

}  // namespace repository
