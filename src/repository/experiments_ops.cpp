// Experiments: create, list, show, update, run and delete.
#include "repository/experiments.h"
#include "repository/operation.h"
#include "repository/operations.h"
#include "service/documents.h"
#include "service/listing.h"

namespace repository {

namespace {

// The base path for every request in this file; the list and create requests use it as is.
constexpr const char* kExperimentsPath = "/v3/experiments";

// Appends one segment, made by service::segment from the id, to the base path: for id X the result
// is "/v3/experiments/" followed by segment(X).
std::string experimentPath(const std::string& id) {
  return std::string(kExperimentsPath) + "/" + service::segment(id);
}

}  // namespace

// The document text is copied into the body without checking, and it goes out with instanceHeader
// set; only 201 is accepted.
void createExperiment(service::Context& ctx, const std::string& document) {
  auto request = makeRequest("POST", kExperimentsPath);
  request.body = document;
  request.instanceHeader = true;
  auto reply = perform(ctx, request, "Creating experiment ...", {201});
  if (!reply) return;
  auto doc = service::decodeReply(ctx, reply->body);
  // The guid comes from the created record in the reply.
  std::string id = service::text(doc, "metadata.guid");
  ctx.ui.ok();
  ctx.ui.say("Experiment created with ID '" + ctx.ui.entityName(id) + "'");
}

// Counts 200 and 202 as success; on success the reply body is moved into printListing.
void listExperiments(service::Context& ctx) {
  auto reply = perform(ctx, makeRequest("GET", kExperimentsPath),
                       "Fetching the list of experiments ...", {200, 202});
  if (!reply) return;
  // The row lambda returns three texts, while four headers are given, the first being "SI No"; the
  // paths listed with the headers are name and guid.
  service::printListing(
      ctx, std::move(reply->body),
      {{"SI No", "Name", "guid", "created-at"},
       "metadata.created_at",
       {"entity.settings.name", "metadata.guid"},
       [](const service::Document& experiment) -> std::vector<std::string> {
         return {service::text(experiment, "entity.settings.name"),
                 service::text(experiment, "metadata.guid"),
                 service::text(experiment, "metadata.created_at")};
       },
       "List all experiments successful"});
}

void showExperiment(service::Context& ctx,
                           const std::string& experimentId) {
  // Accepts 200 or 202, and the progress text names the requested id.
  auto reply = perform(ctx, makeRequest("GET", experimentPath(experimentId)),
                       "Fetching the experiment details with ID '" +
                           ctx.ui.entityName(experimentId) + "' ...",
                       {200, 202});
  if (!reply) return;
  auto doc = service::decodeReply(ctx, reply->body);
  // The view's heading value is the guid from the reply.
  service::DetailView view("ExperimentId", service::text(doc, "metadata.guid"));
  view.row("name", service::text(doc, "entity.settings.name"));
  view.row("url", service::text(doc, "metadata.url"));
  view.row("created_at", service::text(doc, "metadata.created_at"));
  view.print(ctx, "Show experiment details successful");
}

// Sends the document text unchanged as a PATCH body, and only 200 counts as success.
void updateExperiment(service::Context& ctx, const std::string& experimentId,
                      const std::string& document) {
  auto request = makeRequest("PATCH", experimentPath(experimentId));
  request.body = document;
  // The display name is computed once for both messages.
  std::string id = ctx.ui.entityName(experimentId);
  auto reply = perform(
      ctx, request, "Updating the experiment with ID '" + id + "' ...", {200});
  if (!reply) return;
  ctx.ui.ok();
  ctx.ui.say("Experiment with ID '" + id + "' is updated successfully");
}

void runExperiment(service::Context& ctx, const std::string& experimentId) {
  // Appends "/runs" to the experiment path, so the POST creates a run; only 200 is accepted.
  auto reply =
      perform(ctx, makeRequest("POST", experimentPath(experimentId) + "/runs"),
              "Starting to run the experiment with ID '" +
                  ctx.ui.entityName(experimentId) + "' ...",
              {200});
  if (!reply) return;
  auto doc = service::decodeReply(ctx, reply->body);
  ctx.ui.ok();
  // The id reported is the new run's guid from the reply.
  ctx.ui.say("Experiment-run created with ID '" +
             ctx.ui.entityName(service::text(doc, "metadata.guid")) + "'");
}

void deleteExperiment(service::Context& ctx, const std::string& experimentId) {
  // Only 204 counts as success.
  auto reply = perform(
      ctx, makeRequest("DELETE", experimentPath(experimentId)),
      "Deleting the experiment '" + ctx.ui.entityName(experimentId) + "' ...",
      {204});
  if (!reply) return;
  ctx.ui.ok();
  ctx.ui.say("Delete experiment successful");
}

}  // namespace repository
