/*
 * Turns a training-run manifest into the body for starting a run and posts it. runBody parses the
 * JSON, requires `model_definition.framework` to be objects, reshapes the runtimes with
 * runtimesAsList, makes the framework version text, and adds a `definition_href` built from the
 * definition and version ids. Every shape or encoding problem throws util::Stop(1). checkRunBody
 * builds the body and discards it, so a bad manifest stops the command before anything is created.
 * StartTrain sends the body.
 */
#include "service/credentials.h"
#include "service/documents.h"
#include "service/paths.h"
#include "service/session.h"
#include "training/framework_members.h"
#include "training/training_definition_ops.h"
#include "util/json_text.h"
#include "util/stop.h"

namespace training {

namespace {

// The run body: the manifest with the framework members as the service
// takes them and the address of the definition version to train.
std::string runBody(service::Context& ctx, const std::string& manifest,
                    const std::string& definitionId,
                    const std::string& versionId) {
  service::Document doc;
  try {
    doc = service::parseJson(manifest);
  } catch (const std::exception&) {
    // A parse error stops with exit status 1, as every shape problem below does, instead of
    // returning.
    throw util::Stop(1);
  }
  if (!doc.is_object()) throw util::Stop(1);
  auto definition = doc.find("model_definition");
  if (definition == doc.end() || !definition->is_object()) throw util::Stop(1);
  auto framework = definition->find("framework");
  if (framework == definition->end() || !framework->is_object()) {
    throw util::Stop(1);
  }
  runtimesAsList(*framework);
  auto version = framework->find("version");
  if (version == framework->end()) throw util::Stop(1);
  // A version that is not a string, such as a number, is replaced in place by
  // frameworkVersionText's text.
  if (!version->is_string()) *version = frameworkVersionText(*version);
  (*definition)["definition_href"] = service::baseUrl(ctx.env) +
                                     service::paths::trainingDefinitionVersion(
                                         definitionId, versionId);
  try {
    return util::writeJson(doc);
  } catch (const std::domain_error&) {
    throw util::Stop(1);
  }
}

}  // namespace

void checkRunBody(service::Context& ctx, const std::string& manifest) {
  runBody(ctx, manifest, "definition", "version");
}

bool StartTrain(service::Context& ctx, const std::string& manifest,
                const std::string& definitionId, const std::string& versionId) {
  std::string body = runBody(ctx, manifest, definitionId, versionId);
  service::Request request("POST", service::paths::trainingRuns());
  request.body = std::move(body);
  request.instanceHeader = true;
  // Both 200 and 202 count as success; an empty reply means the refusal was already reported.
  auto reply = service::call(ctx, request, "", {200, 202});
  if (!reply) return false;
  auto doc = service::decodeReply(ctx, reply->body);
  // The run id is the `metadata.guid` of the decoded reply.
  std::string id = service::text(service::object(doc, "metadata"), "guid");
  ctx.ui.ok();
  ctx.ui.say("Model-ID is '" + ctx.ui.entityName(id) + "'");
  return true;
}

}  // namespace training
