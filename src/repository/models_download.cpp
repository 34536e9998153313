// The models command: download a model's metadata and content into the
// current directory.
#include <string_view>

#include "repository/download.h"
#include "repository/operation.h"
#include "repository/operations.h"
#include "service/credentials.h"
#include "service/documents.h"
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

// Same selection as the table intends, but a wrong-kind member, null included, throws
// util::Stop(1) without naming the member.
service::Document metadataOf(const service::Document& entity) {
  service::Document out = service::Document::object();
  for (const auto& member : kMetadataMembers) {
    auto it = entity.find(member.name);
    if (it == entity.end()) continue;
    if (!hasKind(*it, member.kind)) throw util::Stop(1);
    out[member.name] = *it;
  }
  return out;
}

// The id passes through service::segment before being joined to the fixed models path.
std::string modelPath(const std::string& modelId) {
  return "/v3/ml_assets/models/" + service::segment(modelId);
}

// Uses makeRequest and perform with no token step of its own. A refusal returns without writing a
// file.
void downloadModelMeta(service::Context& ctx, const std::string& modelId) {
  auto request = makeRequest("GET", modelPath(modelId));
  request.extraHeaders.emplace_back("Accept", "application/json");
  auto reply = perform(ctx, request,
                       "Downloading model metadata with MODEL-ID '" +
                           ctx.ui.entityName(modelId) + "' ...",
                       {200});
  if (!reply) return;
  service::Document doc;
  try {
    doc = service::parseJson(reply->body);
  } catch (const std::exception&) {
    ctx.ui.failed("Unexpected error occurred");
    // Unlike the parse failure in models.cpp, this stop carries only the status.
    throw util::Stop(1);
  }
  std::string content = service::wireJsonOrStop(metadataOf(service::object(doc, "entity")));
  // The metadata can name the object store's keys (content_location,
  // training_data_reference): readable by the user alone.
  if (!util::writeFileAtomically(modelId + "-meta.txt", content,
                                 util::FileAccess::Private)) {
    ctx.ui.failed("Failed downloading the model metadata to a file");
    throw util::Stop(1);
  }
  ctx.ui.ok();
  ctx.ui.say("Model metadata " + modelId +
             "-meta.txt downloaded successfully.");
}

void downloadModelContentZip(service::Context& ctx,
                             const std::string& modelId) {
  // The token comes from beginOperation; without one, the content step prints nothing further and
  // returns.
  auto token = service::beginOperation(ctx);
  if (!token) return;
  ctx.ui.say("Downloading model files content with MODEL-ID '" +
             ctx.ui.entityName(modelId) + "' ...");
  auto request = makeRequest("GET", modelPath(modelId) + "/content");
  request.contentType = "application/gzip";
  request.extraHeaders.emplace_back("Accept", "application/gzip");
  // The relative target makes directoryOf give the current directory, so the temporary file sits
  // beside the target.
  const std::string target = modelId + "-content.gzip";
  auto download =
      downloadToTemporary(ctx, *token, request, util::directoryOf(target));
  if (download.outcome == DownloadOutcome::Refused) return;
  // commit runs only when the outcome is neither Refused nor WriteFailed. Either failure prints a
  // message and stops with status 1.
  if (download.outcome == DownloadOutcome::WriteFailed ||
      !download.file->commit(target)) {
    ctx.ui.failed("Failed downloading the model content to a file");
    throw util::Stop(1);
  }
  ctx.ui.ok();
  ctx.ui.say("Model content " + modelId +
             "-content.gzip downloaded successfully.");
}

// A failed checkExports skips both downloads. Otherwise metadata then content, and a refused
// metadata read still lets the content download run.
void downloadModelContent(service::Context& ctx, const std::string& modelId) {
  if (!service::checkExports(ctx)) return;
  downloadModelMeta(ctx, modelId);
  downloadModelContentZip(ctx, modelId);
}

}  // namespace

// Accepts exactly two words with "download" first; anything else prints usage.
void runModels(service::Context& ctx, const service::CommandArgs& args) {
  const auto& words = args.words;
  if (words.size() != 2 || words[0] != "download") {
    return service::printUsage(ctx.ui, args);
  }
  downloadModelContent(ctx, words[1]);
}

}  // namespace repository
