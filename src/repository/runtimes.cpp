// Runtimes: store, list, show, delete, and the runtimes command (download
// or upload the content, update the metadata).
#include "repository/runtimes.h"

#include <optional>

#include "command_kit/content_file.h"
#include "command_kit/input_document.h"
#include "command_kit/listing.h"
#include "command_kit/output_format.h"
#include "repository/download.h"
#include "repository/record_updates.h"
#include "service/content_upload.h"
#include "service/documents.h"
#include "service/paths.h"
#include "service/session.h"
#include "util/stop.h"

namespace repository {

namespace {

// "python-3.5": the platform name and its one version. The listing decodes
// only the members it names; it keeps `entity.platform`.
std::string runtimePlatformText(const service::Document& runtime) {
  // Joins two members with a dash. For example, name python and version 3.5 give python-3.5. The
  // listing column computes its text with this function while reading only entity.platform.
  return service::text(runtime, "entity.platform.name") + "-" +
         service::text(runtime, "entity.platform.version");
}

// The URLs of the custom libraries (at least one), joined by ", ".
std::string customLibrariesText(const service::Document& runtime) {
  // The custom libraries list must not be empty. An empty list stops the command with exit code 1,
  // reported as being in the document rather than as a failed request.
  const auto& libraries = service::list(runtime, "entity.custom_libraries");
  if (libraries.empty()) {
    throw util::Stop(1, "has an empty list at 'entity.custom_libraries'",
                     util::StopIn::Document);
  }
  std::string out;
  bool first = true;
  // The first flag puts the separator only between entries. For example, URLs a and b give "a, b".
  for (const auto& library : libraries) {
    if (!first) out += ", ";
    out += service::text(library, "url");
    first = false;
  }
  return out;
}

// The runtime's details, shown unless `quiet`; its name (the version stays
// empty), or nothing after a reported refusal.
std::optional<NameAndVersion> readRuntime(service::Context& ctx,
                                          const std::string& id, bool quiet) {
  // With quiet set, an empty progress text is passed in place of the fetching line.
  auto reply =
      service::call(ctx, service::Request("GET", service::paths::runtime(id)),
                    quiet ? ""
                          : "Fetching the runtimes details with RUNTIME-ID '" +
                                ctx.ui.entityName(id) + "' ...",
                    {200});
  if (!reply) return std::nullopt;
  auto doc = service::decodeReply(ctx, reply->body);
  // The libraries text is built before the view, so an empty list stops the command before any row
  // exists.
  std::string libraries = customLibrariesText(doc);
  command_kit::DetailView view("RuntimeId",
                               service::text(doc, "metadata.guid"));
  view.row("url", service::text(doc, "metadata.url"));
  view.row("created_at", service::text(doc, "metadata.created_at"));
  view.row("Name", service::text(doc, "entity.name"));
  view.row("Description", service::text(doc, "entity.description"));
  view.row("platform", runtimePlatformText(doc));
  view.row("content_url", service::text(doc, "entity.content_url"));
  view.row("custom_libraries", libraries);
  // The view is always built, so a quiet read decodes and checks the same members. It is printed
  // only when quiet is false.
  if (!quiet) view.print(ctx, "Show runtime details successful", doc);
  // Runtimes have no version, so the second part is empty and only the name is used for the file
  // name.
  return NameAndVersion{service::text(doc, "entity.name"), ""};
}

// Uploads the content of a stored runtime.
void uploadRuntimeContent(service::Context& ctx, const std::string& id,
                          const std::string& contentPath) {
  // Uploads as text/plain to the runtime's content path with the instance header set.
  // replaceRecordContent then reads the runtime again at its record path to produce the output.
  service::ContentUpload upload;
  upload.path = service::paths::runtimeContent(id);
  upload.file = contentPath;
  upload.contentType = "text/plain";
  upload.instanceHeader = true;
  replaceRecordContent(ctx, upload, service::paths::runtime(id),
                       "Runtimes upload content to ID '" +
                           ctx.ui.entityName(id) + "' successful");
}

// Patches the runtime's metadata with the JSON Patch document text.
void updateRuntimeMetadata(service::Context& ctx, const std::string& id,
                           const std::string& document) {
  // The document text is sent as given, without being parsed here.
  patchRecord(ctx,
              {service::paths::runtime(id),
               "Updating the runtimes metadata with ID '" +
                   ctx.ui.entityName(id) + "' ...",
               "Runtime with ID '" + ctx.ui.entityName(id) +
                   "' is updated successfully"},
              document);
}

// Downloads the content into NAME.txt, named from the metadata.
void downloadRuntimeContent(service::Context& ctx, const std::string& id,
                            const std::string& directory) {
  NamedDownload download;
  download.directory = directory;
  download.path = service::paths::runtimeContent(id);
  download.contentType = "text/plain";
  download.progress = "Downloading runtimes content with RUNTIMES-ID '" +
                      ctx.ui.entityName(id) + "' ...";
  // Captures ctx and id by reference. It is called only inside downloadNamedContent below, while
  // both are still alive, and reads the runtime quietly to get its name.
  download.readNames = [&] { return readRuntime(ctx, id, true); };
  // A runtime named my-env becomes my-env.txt.
  download.fileName = [](const NameAndVersion& names) {
    return names.name + ".txt";
  };
  download.unsafeNameMessage =
      "The runtime's name cannot be used as a file name: it holds a path "
      "separator, \"..\", a control character, a bidirectional override or "
      "invalid UTF-8. Nothing was written.";
  // Throws after the message, so the command stops with exit code 1 and util::kReported.
  download.writeFailed = [&ctx] {
    ctx.ui.failed("Failed downloading the runtimes content to a file");
    throw util::Stop(1, util::kReported);
  };
  download.successPrefix = "Runtime content ";
  downloadNamedContent(ctx, download);
}

}  // namespace

// Creates a runtime from the document, which must be a JSON object and is re-encoded before
// sending. Only a 201 reply counts as success.
void storeRuntime(service::Context& ctx, const std::string& documentPath) {
  std::string document = command_kit::readInputDocument(ctx, documentPath);
  auto request = service::Request("POST", service::paths::runtimes());
  request.body = service::wireJsonOrStop(service::objectOrStop(document));
  request.instanceHeader = true;
  auto reply =
      service::call(ctx, request, "Starting to create a runtime...", {201});
  if (!reply) return;
  auto doc = service::decodeReply(ctx, reply->body);
  std::string id = service::text(doc, "metadata.guid");
  // The decoded reply is kept before OK is printed, so the created record is the command's result.
  command_kit::keepResult(ctx, doc);
  ctx.ui.ok();
  ctx.ui.say("Runtime created with ID '" + ctx.ui.entityName(id) + "'");
}

// The column list is built once, on the first call, and shared by reference. The platform column
// lists entity.platform as the only member it reads and computes its text with
// runtimePlatformText.
const std::vector<command_kit::Column>& runtimeColumns() {
  static const std::vector<command_kit::Column> columns{
      {"Runtime Id", "metadata.guid"},
      {"Name", "entity.name"},
      {.header = "platform",
       .reads = {"entity.platform"},
       .compute = runtimePlatformText},
      {"created_at", "metadata.created_at"}};
  return columns;
}

void listRuntimes(service::Context& ctx) {
  command_kit::fetchListing(ctx,
                            service::Request("GET", service::paths::runtimes()),
                            "Fetching all the runtimes ...", {200},
                            {.columns = runtimeColumns(),
                             .successLine = "List all runtimes successful"});
}

void showRuntime(service::Context& ctx, const std::string& id) {
  readRuntime(ctx, id, false);
}

void deleteRuntime(service::Context& ctx, const std::string& id) {
  auto reply = service::call(
      ctx, service::Request("DELETE", service::paths::runtime(id)),
      "Deleting the runtimes resource '" + ctx.ui.entityName(id) + "' ...",
      {204});
  if (!reply) return;
  ctx.ui.ok();
  ctx.ui.say("Delete runtime successful");
}

// The first word and the word count choose the form: two words for download, three for upload or
// update. Anything else prints the usage text.
void runRuntimes(service::Context& ctx, const command_kit::CommandArgs& args) {
  const auto& words = args.words;
  if (words.size() == 2 && words[0] == "download") {
    // When refuseJsonOutput reports a refusal, no request is sent and nothing is downloaded.
    if (command_kit::refuseJsonOutput(ctx, "runtimes download")) return;
    return downloadRuntimeContent(ctx, words[1], downloadDirectory(ctx, args));
  }
  if (words.size() == 3 && words[0] == "upload") {
    // The content is opened before the upload, so a content path that cannot be opened stops the
    // command before any request is sent.
    util::ContentSource content = command_kit::openContentOrStop(ctx, words[2]);
    return uploadRuntimeContent(ctx, words[1], content.bodyPath());
  }
  if (words.size() == 3 && words[0] == "update") {
    return updateRuntimeMetadata(ctx, words[1],
                                 command_kit::readInputDocument(ctx, words[2]));
  }
  command_kit::printUsage(ctx.ui, args);
}

}  // namespace repository
