// Experiment runs: list, show, delete, and the training runs of one run.
#include "repository/experiment_runs.h"

#include "command_kit/listing.h"
#include "command_kit/output_format.h"
#include "service/documents.h"
#include "service/paths.h"
#include "service/session.h"

namespace repository {

// A function-local static builds the run-listing columns once, so every call returns a reference
// to the same vector that stays valid for the rest of the program; each column pairs a header with
// a dotted path into a run record.
const std::vector<command_kit::Column>& experimentRunColumns() {
  static const std::vector<command_kit::Column> columns{
      {"guid", "metadata.guid"},
      {"state", "entity.experiment_run_status.state"},
      {"created-at", "metadata.created_at"}};
  return columns;
}

// Leaves the request, table and success line to fetchListing, and counts both 200 and 201 as
// success.
void listExperimentRuns(service::Context& ctx,
                        const std::string& experimentId) {
  command_kit::fetchListing(
      ctx,
      service::Request("GET", service::paths::experimentRuns(experimentId)),
      "Fetching the list of experiment-runs ...", {200, 201},
      {.columns = experimentRunColumns(),
       .successLine = "List all experiment-runs successful"});
}

void showExperimentRun(service::Context& ctx, const std::string& experimentId,
                       const std::string& runId) {
  // Accepts 200 or 202; the progress line names the experiment id, passed through entityName, not
  // the run id.
  auto reply = service::call(
      ctx,
      service::Request("GET",
                       service::paths::experimentRun(experimentId, runId)),
      "Fetching the experiment-run details with ID '" +
          ctx.ui.entityName(experimentId) + "' ...",
      {200, 202});
  // An empty reply means the refusal has already been reported, so nothing else is printed.
  if (!reply) return;
  // A body that cannot be decoded stops the command here, before any row is built.
  auto doc = service::decodeReply(ctx, reply->body);
  command_kit::DetailView view("RunId", service::text(doc, "metadata.guid"));
  view.row("url", service::text(doc, "metadata.url"));
  view.row("created_at", service::text(doc, "metadata.created_at"));
  view.row("state", service::text(doc, "entity.experiment_run_status.state"));
  // The whole decoded document is passed to print along with the rows.
  view.print(ctx, "Show experiment-run details successful", doc);
}

// These paths name members at the top level of each entry in entity.training_statuses, not paths
// from a run record's root.
const std::vector<command_kit::Column>& experimentRunTrainingRunColumns() {
  static const std::vector<command_kit::Column> columns{
      {"Name", "training_reference_name"},
      {"guid", "training_guid"},
      {"state", "state"},
      {"submitted_at", "submitted_at"}};
  return columns;
}

void listExperimentRunTrainingRuns(service::Context& ctx,
                                   const std::string& experimentId,
                                   const std::string& runId) {
  // The training runs are read from the run record itself, with the same GET used by
  // showExperimentRun.
  auto reply = service::call(
      ctx,
      service::Request("GET",
                       service::paths::experimentRun(experimentId, runId)),
      "Fetching the list of training-runs in experiment-run with ID '" +
          ctx.ui.entityName(runId) + "' ...",
      {200, 202});
  if (!reply) return;
  auto doc = service::decodeReply(ctx, reply->body);
  // statuses refers into doc, so doc has to outlive every use of it below.
  const auto& statuses = service::list(doc, "entity.training_statuses");
  const auto& columns = experimentRunTrainingRunColumns();
  // With JSON output, the entries are copied into a vector and the shaped result is kept, and the
  // function returns before the ok and success lines.
  if (command_kit::jsonOutput(ctx)) {
    std::vector<service::Document> all(statuses.begin(), statuses.end());
    return command_kit::keepResult(
        ctx, command_kit::shownResources(ctx, columns, std::move(all)));
  }
  // In the order the service sent them.
  command_kit::printRows(ctx, columns, statuses);
  ctx.ui.ok();
  ctx.ui.say("List training-runs successful");
}

void deleteExperimentRun(service::Context& ctx, const std::string& experimentId,
                         const std::string& runId) {
  auto request = service::Request(
      "DELETE", service::paths::experimentRun(experimentId, runId));
  // This request goes out with clientHeader turned off, while the other requests in this file keep
  // the default.
  request.clientHeader = false;
  // Only 204 counts as success.
  auto reply = service::call(
      ctx, request,
      "Deleting the experiment-run '" + ctx.ui.entityName(runId) + "' ...",
      {204});
  if (!reply) return;
  ctx.ui.ok();
  ctx.ui.say("Delete experiment-run successful");
}

}  // namespace repository
