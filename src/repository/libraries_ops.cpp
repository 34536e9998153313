// Libraries: create, content upload, metadata update, list, show, delete.
#include "repository/libraries.h"
#include "repository/library_text.h"
#include "repository/metadata_read.h"
#include "repository/operations.h"
#include "service/documents.h"
#include "service/listing.h"
#include "service/paths.h"
#include "service/request.h"
#include "service/session.h"
#include "training/upload.h"

namespace repository {

namespace {

// Shared by both upload functions below. It sets the content path, a gzip type and the instance
// header, but no Authorization value; callers add that when they need it.
training::ContentUpload libraryContent(const std::string& id,
                                       const std::string& contentPath) {
  training::ContentUpload upload;
  upload.path = service::paths::libraryContent(id);
  upload.file = contentPath;
  upload.contentType = "application/gzip";
  upload.instanceHeader = true;
  return upload;
}

}  // namespace

// The document must be a JSON object; it is re-encoded before sending. Only 201 counts as success,
// and the call prints no progress line. Returns an empty string on refusal, otherwise the record's
// metadata.guid.
std::string createLibrary(service::Context& ctx, const std::string& document) {
  auto request = service::Request("POST", service::paths::libraries());
  request.body = service::wireJsonOrStop(service::objectOrStop(document));
  request.instanceHeader = true;
  auto reply = service::call(ctx, request, "", {201});
  if (!reply) return {};
  return service::text(service::decodeReply(ctx, reply->body), "metadata.guid");
}

// Opens no session and sets no Authorization of its own. It returns the raw status and prints the
// success lines only for 200; any other status goes back to the caller without a message from
// here.
long uploadContentLibrary(service::Context& ctx, const std::string& id,
                          const std::string& contentPath) {
  long status = training::uploadContent(ctx, libraryContent(id, contentPath));
  if (status == 200) {
    ctx.ui.ok();
    ctx.ui.say("Created Library with ID '" + ctx.ui.entityName(id) + "'");
  }
  return status;
}

// Returns 0 when no session opens; that value is distinct from any HTTP status. Otherwise it adds
// the session's Bearer token to the shared upload description.
long uploadContentLibraryFunction(service::Context& ctx, const std::string& id,
                                  const std::string& contentPath) {
  auto session = service::Session::open(ctx);
  if (!session) return 0;
  ctx.ui.say("Updating library content for ID '" + ctx.ui.entityName(id) + "'");
  auto upload = libraryContent(id, contentPath);
  upload.authorization = "Bearer " + session->token();
  long status = training::uploadContent(ctx, upload);
  if (status == 200) {
    ctx.ui.ok();
    ctx.ui.say("Library content for ID '" + ctx.ui.entityName(id) +
               "' updated successfully");
  }
  return status;
}

// Unlike createLibrary, the document is sent as given, with no object check or re-encoding.
void updateMetadataLibrary(service::Context& ctx, const std::string& id,
                           const std::string& document) {
  auto request = service::Request("PATCH", service::paths::library(id));
  request.body = document;
  auto reply = service::call(ctx, request,
                       "Updating the library metadata with ID '" +
                           ctx.ui.entityName(id) + "' ...",
                       {200});
  if (!reply) return;
  ctx.ui.ok();
  ctx.ui.say("Library with ID '" + ctx.ui.entityName(id) +
             "' is updated successfully");
}

// The platform column is computed by libraryPlatformText, which stops the command when a library
// has no platform versions.
void listLibraries(service::Context& ctx) {
  auto reply = service::call(ctx, service::Request("GET", service::paths::libraries()),
                       "Fetching all the libraries ...", {200});
  if (!reply) return;
  service::printListing(
      ctx, std::move(reply->body),
      {.columns = {{"Library Id", "metadata.guid"},
                   {"Name", "entity.name"},
                   {"Version", "entity.version"},
                   {.header = "platform",
                    .reads = {"entity.platform"},
                    .compute = libraryPlatformText},
                   {"created_at", "metadata.created_at"}},
       .successLine = "List all libraries successful"});
}

namespace {

// The library's details, shown unless `quiet`.
std::optional<NameAndVersion> readLibrary(service::Context& ctx,
                                          const std::string& id, bool quiet) {
  // When quiet, no progress text is passed.
  auto reply =
      service::call(ctx, service::Request("GET", service::paths::library(id)),
              quiet ? ""
                    : "Fetching the library details with LIBRARY-ID '" +
                          ctx.ui.entityName(id) + "' ...",
              {200});
  if (!reply) return std::nullopt;
  auto doc = service::decodeReply(ctx, reply->body);
  service::DetailView view("LibraryId", service::text(doc, "metadata.guid"));
  view.row("url", service::text(doc, "metadata.url"));
  view.row("created_at", service::text(doc, "metadata.created_at"));
  view.row("Name", service::text(doc, "entity.name"));
  view.row("Description", service::text(doc, "entity.description"));
  view.row("version", service::text(doc, "entity.version"));
  view.row("platform", libraryPlatformText(doc));
  // The view is built in both modes but printed only when not quiet. Name and version are returned
  // either way.
  if (!quiet) view.print(ctx, "Show library details successful");
  return NameAndVersion{service::text(doc, "entity.name"),
                        service::text(doc, "entity.version")};
}

}  // namespace

void showLibrary(service::Context& ctx, const std::string& id) {
  readLibrary(ctx, id, false);
}

// Runs quietly, so only a failure's report is printed. nullopt means the read failed; empty texts
// mean the record lacks them.
std::optional<NameAndVersion> readLibraryNameAndVersion(service::Context& ctx,
                                                        const std::string& id) {
  return readLibrary(ctx, id, true);
}

// Only 204 is taken as a successful delete.
void deleteLibrary(service::Context& ctx, const std::string& id) {
  auto reply =
      service::call(ctx, service::Request("DELETE", service::paths::library(id)),
              "Deleting library '" + ctx.ui.entityName(id) + "' ...", {204});
  if (!reply) return;
  ctx.ui.ok();
  ctx.ui.say("Delete library successful");
}

}  // namespace repository
