// Experiments: store, list, show, delete, and the experiments command
// (run, update).
#include "repository/experiments.h"

#include "command_kit/input_document.h"
#include "command_kit/listing.h"
#include "command_kit/output_format.h"
#include "repository/record_updates.h"
#include "service/documents.h"
#include "service/paths.h"
#include "service/session.h"

namespace repository {

namespace {

// Patches the experiment with the JSON Patch document text.
void updateExperiment(service::Context& ctx, const std::string& experimentId,
                      const std::string& document) {
  // The display name is worked out once and used in both the progress text and the success text.
  std::string id = ctx.ui.entityName(experimentId);
  // The path, the progress text and the success text are grouped in braces, and the document text
  // is passed on unchanged.
  patchRecord(ctx,
              {service::paths::experiment(experimentId),
               "Updating the experiment with ID '" + id + "' ...",
               "Experiment with ID '" + id + "' is updated successfully"},
              document);
}

// Starts a run of the experiment and reports the run's id.
void startExperimentRun(service::Context& ctx,
                        const std::string& experimentId) {
  // The POST to the experiment's runs path creates a run, and only 200 is accepted.
  auto reply = service::call(
      ctx,
      service::Request("POST", service::paths::experimentRuns(experimentId)),
      "Starting to run the experiment with ID '" +
          ctx.ui.entityName(experimentId) + "' ...",
      {200});
  if (!reply) return;
  // The new run record is kept as the command's result before the ok line is printed.
  auto doc = service::decodeReply(ctx, reply->body);
  command_kit::keepResult(ctx, doc);
  ctx.ui.ok();
  // The id reported is the guid of the newly created run, read from the reply, not the experiment
  // id.
  ctx.ui.say("Experiment-run created with ID '" +
             ctx.ui.entityName(service::text(doc, "metadata.guid")) + "'");
}

}  // namespace

void storeExperiment(service::Context& ctx, const std::string& documentPath) {
  // The document is read in full before any request, so an unreadable file stops the command
  // without contacting the service.
  std::string document = command_kit::readInputDocument(ctx, documentPath);
  auto request = service::Request("POST", service::paths::experiments());
  request.body = std::move(document);
  // The body is sent as read, with instanceHeader set, and only 201 is accepted.
  request.instanceHeader = true;
  auto reply = service::call(ctx, request, "Creating experiment ...", {201});
  if (!reply) return;
  auto doc = service::decodeReply(ctx, reply->body);
  // The guid is read before keepResult, and it is the id in the success line.
  std::string id = service::text(doc, "metadata.guid");
  command_kit::keepResult(ctx, doc);
  ctx.ui.ok();
  ctx.ui.say("Experiment created with ID '" + ctx.ui.entityName(id) + "'");
}

// Built once, like the run columns; the Name column reads entity.settings.name.
const std::vector<command_kit::Column>& experimentColumns() {
  static const std::vector<command_kit::Column> columns{
      {"Name", "entity.settings.name"},
      {"guid", "metadata.guid"},
      {"created-at", "metadata.created_at"}};
  return columns;
}

// Both 200 and 202 count as success for the listing.
void listExperiments(service::Context& ctx) {
  command_kit::fetchListing(
      ctx, service::Request("GET", service::paths::experiments()),
      "Fetching the list of experiments ...", {200, 202},
      {.columns = experimentColumns(),
       .successLine = "List all experiments successful"});
}

void showExperiment(service::Context& ctx, const std::string& experimentId) {
  auto reply = service::call(
      ctx, service::Request("GET", service::paths::experiment(experimentId)),
      "Fetching the experiment details with ID '" +
          ctx.ui.entityName(experimentId) + "' ...",
      {200, 202});
  if (!reply) return;
  auto doc = service::decodeReply(ctx, reply->body);
  // The view is headed by the record's own guid, not by the id that was requested.
  command_kit::DetailView view("ExperimentId",
                               service::text(doc, "metadata.guid"));
  view.row("name", service::text(doc, "entity.settings.name"));
  view.row("url", service::text(doc, "metadata.url"));
  view.row("created_at", service::text(doc, "metadata.created_at"));
  view.print(ctx, "Show experiment details successful", doc);
}

void deleteExperiment(service::Context& ctx, const std::string& experimentId) {
  // A delete succeeds only with 204, and nothing is printed from the reply body.
  auto reply = service::call(
      ctx, service::Request("DELETE", service::paths::experiment(experimentId)),
      "Deleting the experiment '" + ctx.ui.entityName(experimentId) + "' ...",
      {204});
  if (!reply) return;
  ctx.ui.ok();
  ctx.ui.say("Delete experiment successful");
}

// Dispatches on the word count and the first word: "run ID" has two words and starts a run, and
// "update ID FILE" has three words and patches with the file's text; "run" alone or "update ID"
// falls through to the usage text.
void runExperiments(service::Context& ctx,
                    const command_kit::CommandArgs& args) {
  const auto& words = args.words;
  if (words.size() == 2 && words[0] == "run")
    return startExperimentRun(ctx, words[1]);
  if (words.size() == 3 && words[0] == "update") {
    // The argument is evaluated first, so the document is read, or the command stops, before
    // updateExperiment sends anything.
    return updateExperiment(ctx, words[1],
                            command_kit::readInputDocument(ctx, words[2]));
  }
  command_kit::printUsage(ctx.ui, args);
}

}  // namespace repository
