#include "repository/model_store.h"

#include "repository/content_status.h"
#include "repository/operation.h"
#include "service/content_file.h"
#include "service/credentials.h"
#include "service/documents.h"
#include "service/error_report.h"
#include "service/request.h"
#include "training/upload.h"
#include "util/stop.h"

namespace repository {

namespace {

constexpr const char* kModelsPath = "/v3/ml_assets/models";

}  // namespace

CreatedModel createV3Model(service::Context& ctx, const std::string& document) {
  std::string body = service::wireJsonOrStop(service::objectOrStop(document));
  auto token = service::beginOperation(ctx);
  if (!token) return {};
  service::Request request;
  request.method = "POST";
  request.path = kModelsPath;
  request.body = body;
  request.instanceHeader = true;
  auto reply = service::send(ctx, *token, request);
  if (reply.status != 201) {
    service::displayErrorMsg(ctx, reply);
    return {};
  }
  auto doc = service::decodeReply(ctx, reply.body);
  return {service::text(doc, "metadata.guid"),
          service::text(doc, "entity.model_version.guid"), "Bearer " + *token};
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
  upload.path = std::string(kModelsPath) + "/" +
                service::segment(model.modelId) + "/versions/" +
                service::segment(model.versionId) + "/content";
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
  bool stored = false;
  try {
    stored = pollForStatus(ctx, model.modelId);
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
  auto token = service::beginOperation(ctx);
  if (!token) return false;
  service::Request request;
  request.method = "DELETE";
  request.path = publishedModelsPath(ctx) + "/" + service::segment(modelId);
  try {
    long status = service::send(ctx, *token, request).status;
    return status >= 200 && status < 300;
  } catch (const util::Stop&) {
    // A clean-up that gets no reply changes nothing, but leaves the record.
    return false;
  }
}

}  // namespace repository
