// Libraries: store, list, show, delete, and the libraries command (download
// and replace the content, update the metadata).
#include "repository/libraries.h"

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
#include "service/request.h"
#include "service/session.h"
#include "util/stop.h"

namespace repository {

namespace {

// The upload of a library's content file.
service::ContentUpload libraryContent(const std::string& id,
                                      const std::string& contentPath) {
  service::ContentUpload upload;
  upload.path = service::paths::libraryContent(id);
  upload.file = contentPath;
  upload.contentType = "application/gzip";
  upload.instanceHeader = true;
  return upload;
}

// "python-3.5,3.6": the platform name and its versions (at least one). The
// listing decodes only the members it names; it keeps `entity.platform`.
std::string libraryPlatformText(const service::Document& library) {
  std::string out = service::text(library, "entity.platform.name") + "-";
  const auto& versions = service::list(library, "entity.platform.versions");
  if (versions.empty()) {
    throw util::Stop(1, "has an empty list at 'entity.platform.versions'",
                     util::StopIn::Document);
  }
  bool first = true;
  for (const auto& version : versions) {
    if (!first) out += ",";
    out += service::asText(version);
    first = false;
  }
  return out;
}

// The library's details, shown unless `quiet`; its name and version, or
// nothing after a reported refusal.
std::optional<NameAndVersion> readLibrary(service::Context& ctx,
                                          const std::string& id, bool quiet) {
  auto reply =
      service::call(ctx, service::Request("GET", service::paths::library(id)),
                    quiet ? ""
                          : "Fetching the library details with LIBRARY-ID '" +
                                ctx.ui.entityName(id) + "' ...",
                    {200});
  if (!reply) return std::nullopt;
  auto doc = service::decodeReply(ctx, reply->body);
  command_kit::DetailView view("LibraryId",
                               service::text(doc, "metadata.guid"));
  view.row("url", service::text(doc, "metadata.url"));
  view.row("created_at", service::text(doc, "metadata.created_at"));
  view.row("Name", service::text(doc, "entity.name"));
  view.row("Description", service::text(doc, "entity.description"));
  view.row("version", service::text(doc, "entity.version"));
  view.row("platform", libraryPlatformText(doc));
  if (!quiet) view.print(ctx, "Show library details successful", doc);
  return NameAndVersion{service::text(doc, "entity.name"),
                        service::text(doc, "entity.version")};
}

// Creates the library record from the document text (a JSON object, sent
// re-encoded); the record, or nothing after a reported refusal.
std::optional<service::Document> createLibrary(service::Context& ctx,
                                               const std::string& document) {
  auto request = service::Request("POST", service::paths::libraries());
  request.body = service::wireJsonOrStop(service::objectOrStop(document));
  request.instanceHeader = true;
  auto reply = service::call(ctx, request, "", {201});
  if (!reply) return std::nullopt;
  return service::decodeReply(ctx, reply->body);
}

// Uploads the content of a library just created and reports the library.
// False when the upload was refused (reported) or nothing was sent.
bool uploadNewLibraryContent(service::Context& ctx,
                             const service::Document& library,
                             const std::string& id,
                             const std::string& contentPath) {
  if (!service::uploadContent(ctx, libraryContent(id, contentPath)))
    return false;
  command_kit::keepResult(ctx, library);
  ctx.ui.ok();
  ctx.ui.say("Created Library with ID '" + ctx.ui.entityName(id) + "'");
  return true;
}

// Replaces the content of a stored library, with a token of the session's.
void replaceLibraryContent(service::Context& ctx, const std::string& id,
                           const std::string& contentPath) {
  auto session = service::Session::open(ctx);
  if (!session) return;
  ctx.ui.say("Updating library content for ID '" + ctx.ui.entityName(id) + "'");
  auto upload = libraryContent(id, contentPath);
  upload.authorization = "Bearer " + session->token();
  replaceRecordContent(ctx, upload, service::paths::library(id),
                       "Library content for ID '" + ctx.ui.entityName(id) +
                           "' updated successfully");
}

// Patches the library's metadata with the JSON Patch document text.
void updateLibraryMetadata(service::Context& ctx, const std::string& id,
                           const std::string& document) {
  patchRecord(ctx,
              {service::paths::library(id),
               "Updating the library metadata with ID '" +
                   ctx.ui.entityName(id) + "' ...",
               "Library with ID '" + ctx.ui.entityName(id) +
                   "' is updated successfully"},
              document);
}

// Downloads the content into NAME-VERSION.gzip, named from the metadata.
void downloadLibraryContent(service::Context& ctx, const std::string& id,
                            const std::string& directory) {
  NamedDownload download;
  download.directory = directory;
  download.path = service::paths::libraryContent(id);
  download.contentType = "application/gzip";
  download.progress = "Downloading library content with LIBRARY-ID '" +
                      ctx.ui.entityName(id) + "' ...";
  download.readNames = [&] { return readLibrary(ctx, id, true); };
  download.fileName = [](const NameAndVersion& names) {
    return names.name + "-" + names.version + ".gzip";
  };
  download.unsafeNameMessage =
      "The library's name or version cannot be used as a file name: it holds a "
      "path separator, \"..\", a control character, a bidirectional override "
      "or invalid UTF-8. Nothing was written.";
  download.writeFailed = [&ctx] {
    ctx.ui.out() << "Failed downloading the content to a file";
    ctx.ui.out().flush();
    throw util::Stop(1,
                     "the library content could not be written to a file in "
                     "the current directory.");
  };
  download.successPrefix = "Library content ";
  downloadNamedContent(ctx, download);
}

}  // namespace

void storeLibrary(service::Context& ctx, const std::string& contentPath,
                  const std::string& documentPath) {
  // The content is opened and the document read before anything is
  // created; when the content is not stored, the library left behind is
  // named.
  util::ContentSource content =
      command_kit::openContentOrStop(ctx, contentPath);
  std::string document = command_kit::readInputDocument(ctx, documentPath);
  ctx.ui.say("Starting to create a library ...");
  auto library = createLibrary(ctx, document);
  if (!library) return;
  const std::string id = service::text(*library, "metadata.guid");
  // A record without an id cannot take content.
  if (id.empty()) return;
  std::string note =
      "The library '" + ctx.ui.entityName(id) +
      "' was created, but its content was not stored. Upload it with "
      "'nb ml libraries update-content " +
      ctx.ui.entityName(id) +
      " <path to library content>', or delete it with 'nb ml delete "
      "libraries " +
      ctx.ui.entityName(id) + "'.";
  command_kit::stepAfterCreate(ctx, note, [&] {
    return uploadNewLibraryContent(ctx, *library, id, content.bodyPath());
  });
}

const std::vector<command_kit::Column>& libraryColumns() {
  static const std::vector<command_kit::Column> columns{
      {"Library Id", "metadata.guid"},
      {"Name", "entity.name"},
      {"Version", "entity.version"},
      {.header = "platform",
       .reads = {"entity.platform"},
       .compute = libraryPlatformText},
      {"created_at", "metadata.created_at"}};
  return columns;
}

void listLibraries(service::Context& ctx) {
  command_kit::fetchListing(
      ctx, service::Request("GET", service::paths::libraries()),
      "Fetching all the libraries ...", {200},
      {.columns = libraryColumns(),
       .successLine = "List all libraries successful"});
}

void showLibrary(service::Context& ctx, const std::string& id) {
  readLibrary(ctx, id, false);
}

void deleteLibrary(service::Context& ctx, const std::string& id) {
  auto reply = service::call(
      ctx, service::Request("DELETE", service::paths::library(id)),
      "Deleting library '" + ctx.ui.entityName(id) + "' ...", {204});
  if (!reply) return;
  ctx.ui.ok();
  ctx.ui.say("Delete library successful");
}

void runLibraries(service::Context& ctx, const command_kit::CommandArgs& args) {
  const auto& words = args.words;
  if (words.size() == 2 && words[0] == "download") {
    if (command_kit::refuseJsonOutput(ctx, "libraries download")) return;
    return downloadLibraryContent(ctx, words[1], downloadDirectory(ctx, args));
  }
  if (words.size() == 3 && words[0] == "update") {
    return updateLibraryMetadata(ctx, words[1],
                                 command_kit::readInputDocument(ctx, words[2]));
  }
  if (words.size() == 3 && words[0] == "update-content") {
    util::ContentSource content = command_kit::openContentOrStop(ctx, words[2]);
    return replaceLibraryContent(ctx, words[1], content.bodyPath());
  }
  command_kit::printUsage(ctx.ui, args);
}

}  // namespace repository
