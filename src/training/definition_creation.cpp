// Creating training definitions and uploading their content.
#include "training/definition_creation.h"

#include "service/content_upload.h"
#include "service/documents.h"
#include "service/paths.h"
#include "service/session.h"
#include "training/frameworks.h"
#include "util/json_text.h"
#include "util/stop.h"

namespace training {

namespace {

// Sent when the manifest's model_definition has no description member.
constexpr const char* kDefaultDescription = "Simple DL experiment";

// Writes "key":"value" with both texts JSON-escaped; the caller places the commas and braces
// around it.
void appendMember(std::string& out, std::string_view key,
                  std::string_view value) {
  util::appendJsonString(out, key);
  out += ':';
  util::appendJsonString(out, value);
}

// The create body of the content form. Its members go in a fixed order, so
// it is written by hand rather than with the sorting writer.
std::string buildRunDefinitionBody(const service::Document& manifest) {
  const auto& definition = service::object(manifest, "model_definition");
  const auto& framework = service::object(definition, "framework");
  std::string name = service::text(definition, "name");
  std::string description = service::has(definition, "description")
                                ? service::text(definition, "description")
                                : kDefaultDescription;
  // A numeric version such as 1 is written as "1.0" by frameworkVersionText.
  std::string version = frameworkVersionText(service::at(framework, "version"));
  std::string frameworkName = service::text(framework, "name");

  // A local Document, so the manifest itself is not changed when source.type is set below.
  service::Document reference =
      service::object(manifest, "training_data_reference");
  std::string type = service::text(reference, "type");
  service::Document& source = reference["source"];
  if (!source.is_object()) {
    // A source that is not an object is passed to stopAtMember for the report.
    service::stopAtMember("training_data_reference.source", "an object",
                          &source);
  }
  // The reference's own type is copied into its source, so type "t" also gives source.type "t".
  source["type"] = type;

  // The body reads {"name":"n","description":"Simple DL
  // experiment","framework":{"name":"f","version":"1.0","runtimes":[{"name":"r","version":"v"}]},"training_data_reference":[{...}]},
  // the runtimes member only when the framework has one.
  std::string body = "{";
  appendMember(body, "name", name);
  body += ',';
  appendMember(body, "description", description);
  body += ",\"framework\":{";
  appendMember(body, "name", frameworkName);
  body += ',';
  appendMember(body, "version", version);
  if (service::has(framework, "runtimes")) {
    const auto& runtime = service::object(framework, "runtimes");
    body += ",\"runtimes\":[{";
    appendMember(body, "name", service::text(runtime, "name"));
    body += ',';
    appendMember(body, "version", service::text(runtime, "version"));
    body += "}]";
  }
  // The one reference is sent as a one-element list.
  body += "},\"training_data_reference\":[";
  body += service::wireJsonOrStop(reference);
  body += "]}";
  return body;
}

std::optional<CreatedDefinition> postDefinition(service::Context& ctx,
                                                const std::string& body) {
  auto session = service::Session::open(ctx);
  // No session, or no reply with status 201, ends with nullopt and no definition.
  if (!session) return std::nullopt;
  service::Request request("POST", service::paths::trainingDefinitions());
  request.body = body;
  request.instanceHeader = true;
  auto reply = session->call(request, {201});
  if (!reply) return std::nullopt;
  auto doc = service::decodeReply(ctx, reply->body);
  // The session's token is kept in its Authorization form so that uploadDefinitionContent sends
  // the content with the same credential.
  CreatedDefinition ref{
      service::text(doc, "metadata.guid"),
      service::text(doc, "entity.training_definition_version.guid"),
      "Bearer " + session->token(), doc};
  // A created definition without its ids is a reply without them.
  if (ref.definitionId.empty() || ref.versionId.empty()) {
    throw util::Stop(1,
                     "has an empty metadata.guid or "
                     "entity.training_definition_version.guid",
                     util::StopIn::Document);
  }
  return ref;
}

}  // namespace

std::optional<CreatedDefinition> createDefinitionFromRunManifest(
    service::Context& ctx, const std::string& manifest) {
  // The manifest text is parsed as a JSON object, or the command stops, before the body is built.
  return postDefinition(
      ctx, buildRunDefinitionBody(service::objectOrStop(manifest)));
}

std::optional<CreatedDefinition> createDefinitionFromManifest(
    service::Context& ctx, const std::string& manifest) {
  service::Document doc = service::objectOrStop(manifest);
  auto framework = doc.find("framework");
  // An absent framework is reported with nullptr, one of the wrong kind with the member itself.
  if (framework == doc.end() || !framework->is_object()) {
    service::stopAtMember("framework", "an object",
                          framework == doc.end() ? nullptr : &*framework);
  }
  makeRuntimesList(*framework);
  // Apart from the runtimes change, the manifest is sent with the members it has.
  return postDefinition(ctx, service::wireJsonOrStop(doc));
}

bool uploadDefinitionContent(service::Context& ctx,
                             const std::string& contentPath,
                             const CreatedDefinition& definition) {
  service::ContentUpload upload;
  // The upload path names both the definition and its version, and the authorization from the
  // create request is reused.
  upload.path = service::paths::trainingDefinitionContent(
      definition.definitionId, definition.versionId);
  upload.file = contentPath;
  upload.authorization = definition.authorization;
  return service::uploadContent(ctx, upload);
}

std::string describeDefinitionWithoutContent(
    service::Context& ctx, const CreatedDefinition& definition) {
  const std::string& id = definition.definitionId;
  // The id appears twice, escaped and in the entity-name colour, once inside the delete command
  // the user can copy.
  return "The training definition '" + ctx.ui.entityName(id) +
         "' was created, but its content was not stored. Delete it with 'nb ml "
         "delete training-definitions " +
         ctx.ui.entityName(id) + "'.";
}

std::string describeDefinitionWithoutRun(service::Context& ctx,
                                         const CreatedDefinition& definition,
                                         bool runStartUnknown) {
  const std::string id = ctx.ui.entityName(definition.definitionId);
  const std::string version = ctx.ui.entityName(definition.versionId);
  std::string text = "The training definition '" + id + "' (version '" +
                     version + "') was created with its content, but ";
  // With runStartUnknown the user is first pointed at the run list, since a run may exist;
  // otherwise the train command is given directly.
  text += runStartUnknown
              ? "whether a training run was started is not known (see 'nb ml "
                "list training-runs'). If none was, start one"
              : "no training run was started. Start one";
  return text + " with 'nb ml train training-definitions " + id + " " +
         version +
         " <path to json/yml>', or delete the definition with 'nb ml delete "
         "training-definitions " +
         id + "'.";
}

}  // namespace training
