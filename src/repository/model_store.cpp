#include "repository/model_store.h"

#include "repository/content_status.h"
#include "repository/operation.h"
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
  // A refused upload has been reported; the record stays without content.
  if (training::uploadContent(ctx, upload) != 200) return;
  if (pollForStatus(ctx, model.modelId)) {
    ctx.ui.ok();
    ctx.ui.say("Model store successful. Model-ID is '" +
               ctx.ui.entityName(model.modelId) + "'.");
    return;
  }
  ctx.ui.failed("Save model failed. Try again later.");
  deleteModelCleanUp(ctx, model.modelId);
}

void deleteModelCleanUp(service::Context& ctx, const std::string& modelId) {
  auto token = service::beginOperation(ctx);
  if (!token) return;
  service::Request request;
  request.method = "DELETE";
  request.path = publishedModelsPath(ctx) + "/" + service::segment(modelId);
  try {
    service::send(ctx, *token, request);
  } catch (const util::Stop&) {
    // Best effort: a clean-up that gets no reply changes nothing.
  }
}

}  // namespace repository
