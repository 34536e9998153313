// Stored models: list, show and delete, and the models command, which
// downloads a model's metadata and content into the current directory.
#include "repository/models.h"

#include "command_kit/id_hint.h"
#include "command_kit/listing.h"
#include "repository/download.h"
#include "service/credentials.h"
#include "service/documents.h"
#include "service/error_report.h"
#include "service/paths.h"
#include "service/session.h"
#include "util/files.h"
#include "util/stop.h"

namespace repository {

namespace {

// The JSON kind that each copied metadata member must have.
enum class Kind { Array, Object, String };

// The members of the asset's entity that make up the metadata file.
constexpr struct {
  const char* name;
  Kind kind;
} kMetadataMembers[] = {
    {"tags", Kind::Array},
    {"framework", Kind::Object},
    {"name", Kind::String},
    {"description", Kind::String},
    {"size", Kind::Object},
    {"model_type", Kind::String},
    {"hyper_parameters", Kind::Object},
    {"author", Kind::Object},
    {"transformed_label", Kind::String},
    {"label_column", Kind::String},
    {"training_data_reference", Kind::Array},
    {"training_data_schema", Kind::Object},
    {"input_data_schema", Kind::Object},
    {"output_data_schema", Kind::Object},
    {"evaluation", Kind::Object},
    {"content_location", Kind::Object},
    {"shareable_key", Kind::String},
    {"category", Kind::String},
};

// The return after the switch covers a Kind value outside the three enumerators.
bool hasKind(const service::Document& value, Kind kind) {
  switch (kind) {
    case Kind::Array:
      return value.is_array();
    case Kind::Object:
      return value.is_object();
    case Kind::String:
      return value.is_string();
  }
  return false;
}

// Copies only the members listed in kMetadataMembers and skips absent ones. A present member of
// another kind, null included, stops via stopAtMember with its path. For example, "tags":"x" stops
// at "entity.tags".
service::Document selectMetadata(const service::Document& entity) {
  service::Document out = service::Document::object();
  for (const auto& member : kMetadataMembers) {
    auto it = entity.find(member.name);
    if (it == entity.end()) continue;
    if (!hasKind(*it, member.kind)) {
      service::stopAtMember("entity." + std::string(member.name),
                            "another kind", &*it);
    }
    out[member.name] = *it;
  }
  return out;
}

// Each download takes a fresh token; the content is fetched even when the
// metadata was not.
void downloadModelMetadata(service::Session& session,
                           const std::string& modelId,
                           const std::string& directory) {
  service::Context& ctx = session.context();
  // A failed token renewal returns here without writing anything, so downloadModel still goes on
  // to the content.
  if (!session.renewToken()) return;
  ctx.ui.say("Downloading model metadata with MODEL-ID '" +
             ctx.ui.entityName(modelId) + "' ...");
  auto request = service::Request("GET", service::paths::model(modelId));
  request.extraHeaders.emplace_back("Accept", "application/json");
  auto reply = session.call(request, {200});
  if (!reply) return;
  service::readingReply(ctx, reply->body);
  service::Document doc;
  // A reply that is not JSON prints a failure and stops, with the stop marked as concerning the
  // document.
  try {
    doc = service::parseJson(reply->body);
  } catch (const std::exception&) {
    ctx.ui.failed("Unexpected error occurred");
    throw util::Stop(1, "is not JSON", util::StopIn::Document);
  }
  std::string content =
      service::wireJsonOrStop(selectMetadata(service::object(doc, "entity")));
  // The metadata can name the object store's keys (content_location,
  // training_data_reference): readable by the user alone.
  const std::string target = pathIn(directory, modelId + "-meta.txt");
  // Written with private access, and atomically, so a failed write leaves no partial metadata
  // file. The failure was already printed, so the stop carries kReported.
  if (!util::writeFileAtomically(target, content, util::FileAccess::Private)) {
    ctx.ui.failed("Failed downloading the model metadata to a file");
    throw util::Stop(1, util::kReported);
  }
  ctx.ui.ok();
  ctx.ui.say("Model metadata " + target + " downloaded successfully.");
}

void downloadModelArchive(service::Session& session, const std::string& modelId,
                          const std::string& directory) {
  service::Context& ctx = session.context();
  if (!session.renewToken()) return;
  ctx.ui.say("Downloading model files content with MODEL-ID '" +
             ctx.ui.entityName(modelId) + "' ...");
  auto request = service::Request("GET", service::paths::modelContent(modelId));
  request.contentType = "application/gzip";
  request.extraHeaders.emplace_back("Accept", "application/gzip");
  // The target is computed first so the temporary file is created in the target's own directory
  // until commit.
  const std::string target = pathIn(directory, modelId + "-content.gzip");
  auto download =
      downloadToTemporary(session, request, util::directoryOf(target));
  if (download.outcome == DownloadOutcome::Refused) return;
  // Short-circuit keeps commit from being called when the outcome is WriteFailed. Both a write
  // failure and a failed commit stop with status 1.
  if (download.outcome == DownloadOutcome::WriteFailed ||
      !download.file->commit(target)) {
    ctx.ui.failed("Failed downloading the model content to a file");
    throw util::Stop(1, util::kReported);
  }
  ctx.ui.ok();
  ctx.ui.say("Model content " + target + " downloaded successfully.");
}

void downloadModel(service::Context& ctx, const std::string& modelId,
                   const std::string& directory) {
  // The session opens without a token because each download step renews its own.
  auto session = service::Session::openWithoutToken(ctx);
  if (!session) return;
  // Metadata comes first. A refusal there returns normally, so the content is still fetched; a
  // failed write stops before the content step.
  downloadModelMetadata(*session, modelId, directory);
  downloadModelArchive(*session, modelId, directory);
}

}  // namespace

// Built once as a function-local static, so the returned reference stays valid for every later
// call.
const std::vector<command_kit::Column>& modelColumns() {
  static const std::vector<command_kit::Column> columns{
      {"Model Id", "metadata.guid"},
      {"Model Type", "entity.model_type"},
      {"Model Name", "entity.name"},
      {"created_at", "metadata.created_at"}};
  return columns;
}

// Lists through the instance-scoped published-models path, and shares its columns with
// modelColumns().
void listModels(service::Context& ctx) {
  command_kit::fetchListing(
      ctx,
      service::Request(
          "GET", service::paths::publishedModels(service::instanceId(ctx.env))),
      "Fetching the list of models ...", {200},
      {.columns = modelColumns(), .successLine = "List models successful"});
}

void showModel(service::Context& ctx, const std::string& modelId) {
  auto reply = service::call(
      ctx,
      service::Request("GET", service::paths::publishedModel(
                                  service::instanceId(ctx.env), modelId)),
      "Fetching the model details with MODEL-ID '" +
          ctx.ui.entityName(modelId) + "' ...",
      {200});
  // On refusal it adds a hint about the kind of id given instead of showing details.
  if (!reply) return command_kit::hintModelIdKind(ctx, modelId);
  auto doc = service::decodeReply(ctx, reply->body);
  command_kit::DetailView view("ModelId", service::text(doc, "metadata.guid"));
  view.row("url", service::text(doc, "metadata.url"));
  view.row("Name", service::text(doc, "entity.name"));
  view.row("Type", service::text(doc, "entity.model_type"));
  // The Runtime row appears only when entity.runtime_environment exists, and runtime_url only when
  // entity.runtime is an object.
  if (service::has(doc, "entity.runtime_environment")) {
    view.row("Runtime", service::text(doc, "entity.runtime_environment"));
  }
  const auto* runtime = service::find(doc, "entity.runtime");
  if (runtime && runtime->is_object()) {
    view.row("runtime_url", service::text(*runtime, "url"));
  }
  view.row("Created at", service::text(doc, "metadata.created_at"));
  // The whole decoded record is passed along with the view for printing.
  view.print(ctx, "Show model details successful", doc);
}

void deleteModel(service::Context& ctx, const std::string& modelId) {
  auto reply = service::call(
      ctx,
      service::Request("DELETE", service::paths::publishedModel(
                                     service::instanceId(ctx.env), modelId)),
      "Deleting the model '" + ctx.ui.entityName(modelId) + "' ...", {204});
  if (!reply) return;
  ctx.ui.ok();
  ctx.ui.say("Delete model successful");
}

// Accepts exactly "download MODEL-ID"; anything else prints usage. The target directory is derived
// from the arguments.
void runModels(service::Context& ctx, const command_kit::CommandArgs& args) {
  const auto& words = args.words;
  if (words.size() != 2 || words[0] != "download") {
    return command_kit::printUsage(ctx.ui, args);
  }
  downloadModel(ctx, words[1], downloadDirectory(ctx, args));
}

}  // namespace repository
