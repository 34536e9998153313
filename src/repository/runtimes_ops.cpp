// Runtimes: create, content upload, metadata update, list, show, delete.
#include "repository/library_text.h"
#include "repository/metadata_read.h"
#include "repository/operations.h"
#include "repository/runtimes.h"
#include "service/documents.h"
#include "service/listing.h"
#include "service/paths.h"
#include "service/session.h"
#include "training/upload.h"

namespace repository {

// Sends the document, which must be a JSON object, re-encoded and with the instance header. Only a
// 201 reply counts, and the new id is read from the reply's metadata.guid.
void createRuntime(service::Context& ctx, const std::string& document) {
  auto request = service::Request("POST", service::paths::runtimes());
  request.body = service::wireJsonOrStop(service::objectOrStop(document));
  request.instanceHeader = true;
  auto reply = service::call(ctx, request, "Starting to create a runtime...", {201});
  if (!reply) return;
  auto doc = service::decodeReply(ctx, reply->body);
  std::string id = service::text(doc, "metadata.guid");
  ctx.ui.ok();
  ctx.ui.say("Runtime created with ID '" + ctx.ui.entityName(id) + "'");
}

void uploadContentRuntime(service::Context& ctx, const std::string& id,
                          const std::string& contentPath) {
  // Uploads the file as text/plain to the runtime's content path. Only a 200 status from
  // uploadContent leads to the success lines.
  training::ContentUpload upload;
  upload.path = service::paths::runtimeContent(id);
  upload.file = contentPath;
  upload.contentType = "text/plain";
  upload.instanceHeader = true;
  if (training::uploadContent(ctx, upload) != 200) return;
  ctx.ui.ok();
  ctx.ui.say("Runtimes upload content to ID '" + ctx.ui.entityName(id) +
             "' successful");
}

void updateMetadataRuntime(service::Context& ctx, const std::string& id,
                           const std::string& document) {
  auto request = service::Request("PATCH", service::paths::runtime(id));
  // The patch document text is sent as given, without being parsed here.
  request.body = document;
  auto reply = service::call(ctx, request,
                       "Updating the runtimes metadata with ID '" +
                           ctx.ui.entityName(id) + "' ...",
                       {200});
  if (!reply) return;
  ctx.ui.ok();
  ctx.ui.say("Runtime with ID '" + ctx.ui.entityName(id) +
             "' is updated successfully");
}

void listRuntimes(service::Context& ctx) {
  // Only a 200 reply counts. The body is moved into printListing, which prints four columns; the
  // platform column is computed from entity.platform.
  auto reply = service::call(ctx, service::Request("GET", service::paths::runtimes()),
                       "Fetching all the runtimes ...", {200});
  if (!reply) return;
  service::printListing(
      ctx, std::move(reply->body),
      {.columns = {{"Runtime Id", "metadata.guid"},
                   {"Name", "entity.name"},
                   {.header = "platform",
                    .reads = {"entity.platform"},
                    .compute = runtimePlatformText},
                   {"created_at", "metadata.created_at"}},
       .successLine = "List all runtimes successful"});
}

namespace {

// The runtime's details, shown unless `quiet`.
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
  std::string libraries = customLibrariesText(doc);
  service::DetailView view("RuntimeId", service::text(doc, "metadata.guid"));
  view.row("url", service::text(doc, "metadata.url"));
  view.row("created_at", service::text(doc, "metadata.created_at"));
  view.row("Name", service::text(doc, "entity.name"));
  view.row("Description", service::text(doc, "entity.description"));
  view.row("platform", runtimePlatformText(doc));
  view.row("content_url", service::text(doc, "entity.content_url"));
  view.row("custom_libraries", libraries);
  // The rows are built either way but printed only when quiet is false, so showRuntime and the
  // quiet name read decode the same members.
  if (!quiet) view.print(ctx, "Show runtime details successful");
  // A runtime has no version, so the second part is left empty and only the name is used for the
  // file name.
  return NameAndVersion{service::text(doc, "entity.name"), ""};
}

}  // namespace

// The returned name is ignored here; only the printed view matters.
void showRuntime(service::Context& ctx, const std::string& id) {
  readRuntime(ctx, id, false);
}

// The quiet read used by the content download. It returns the runtime's name with an empty
// version, or nothing when the GET does not succeed.
std::optional<NameAndVersion> readRuntimeName(service::Context& ctx,
                                              const std::string& id) {
  return readRuntime(ctx, id, true);
}

// Only a 204 reply counts as deleted.
void deleteRuntime(service::Context& ctx, const std::string& id) {
  auto reply = service::call(
      ctx, service::Request("DELETE", service::paths::runtime(id)),
      "Deleting the runtimes resource '" + ctx.ui.entityName(id) + "' ...",
      {204});
  if (!reply) return;
  ctx.ui.ok();
  ctx.ui.say("Delete runtime successful");
}

}  // namespace repository
