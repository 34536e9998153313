// Training runs: the listing, the detail view of one run, deleting one and
// cancelling one.
#include "training/training_runs.h"

#include "command_kit/command_args.h"
#include "command_kit/listing.h"
#include "command_kit/outcome_wait.h"
#include "command_kit/run_state.h"
#include "service/documents.h"
#include "service/paths.h"
#include "service/session.h"
#include "util/stop.h"

namespace training {

namespace {

// The one change the service accepts on a run; the members stay in this
// order.
constexpr const char* kCancelPatch =
    R"({"op":"replace","path":"/status/state","value":"cancel"})";

// Accepts ASCII letters, digits, backslash and hyphen: the characters that continue an id in
// definitionIdFromHref. Any other character ends the id.
bool isIdCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9') || c == '\\' || c == '-';
}

// Builds a run's detail view with its rows in a fixed order. The command, source bucket, model
// location and error rows appear only when their member is present; the other rows are always
// read.
command_kit::DetailView buildRunDetails(const service::Document& run) {
  using service::find;
  using service::object;
  using service::text;
  command_kit::DetailView view("ModelId", text(run, "metadata.guid"));
  view.row("url", text(run, "metadata.url"));

  const auto& definition = object(run, "entity.model_definition");
  view.row("Name", text(definition, "name"));
  // An href with no line holding the definitions path stops the command with status 1. An empty id
  // is not nullopt, so it still gives a row.
  auto definitionId = definitionIdFromHref(text(definition, "definition_href"));
  if (!definitionId) {
    throw util::Stop(1,
                     "has a model_definition.definition_href that names no "
                     "training definition",
                     util::StopIn::Document);
  }
  view.row("Training definition ID", *definitionId);
  const auto& execution = object(definition, "execution");
  if (find(execution, "command")) {
    view.row("Command", text(execution, "command"));
  }

  const auto& entity = object(run, "entity");
  if (find(entity, "training_data_reference")) {
    view.row("Source bucket",
             text(entity, "training_data_reference.location.bucket"));
  }
  // Once the results reference exists, its location's bucket is always shown; the model location
  // only when it is present.
  if (find(entity, "training_results_reference")) {
    const auto& location =
        object(entity, "training_results_reference.location");
    if (find(location, "model_location")) {
      view.row("Model location", text(location, "model_location"));
    }
    view.row("Target bucket", text(location, "bucket"));
  }
  view.row("Framework name", text(definition, "framework.name"));
  view.row("Framework version", text(definition, "framework.version"));

  const auto& status = object(entity, "status");
  view.row("State", text(status, "state"));
  // An error member needs a non-empty errors list, or the command stops with status 1. Only the
  // first entry's code and message are shown.
  if (find(status, "error")) {
    const auto& errors = service::list(status, "error.errors");
    if (errors.empty()) {
      throw util::Stop(1, "has an empty list at 'entity.status.error.errors'",
                       util::StopIn::Document);
    }
    view.row("error code", text(errors.front(), "code"));
    view.row("error message", text(errors.front(), "message"));
  }
  view.row("Submitted_at", text(status, "submitted_at"));
  return view;
}

// PATCHes the run with kCancelPatch and counts only a 204 as success; any other outcome returns
// before the ok mark and the success line.
void cancelTrainingRun(service::Context& ctx, const std::string& id) {
  auto request = service::Request("PATCH", service::paths::trainingRun(id));
  request.body = kCancelPatch;
  if (!service::call(
          ctx, request,
          "Canceling training for MODEL-ID '" + ctx.ui.entityName(id) + "'...",
          {204})) {
    return;
  }
  ctx.ui.ok();
  ctx.ui.say("Cancel training successful");
}

}  // namespace

// Built once on the first call and returned by reference, so every caller shares the one vector.
const std::vector<command_kit::Column>& trainingRunColumns() {
  static const std::vector<command_kit::Column> columns{
      {"Name", "entity.model_definition.name"},
      {"guid", "metadata.guid"},
      {"status", "entity.status.state"},
      {"framework", "entity.model_definition.framework.name"},
      {"version", "entity.model_definition.framework.version"},
      {"submitted-at", "entity.status.submitted_at"}};
  return columns;
}

// Hands the request, the table and the sort on submission time to fetchListing; 200 and 202 both
// count as a reply.
void listTrainingRuns(service::Context& ctx) {
  command_kit::Listing listing{
      .columns = trainingRunColumns(),
      .sortKey = "entity.status.submitted_at",
      .successLine = "List all training-runs successful"};
  command_kit::fetchListing(
      ctx, service::Request("GET", service::paths::trainingRuns()),
      "Fetching the list of training runs ...", {200, 202}, listing);
}

// Fetches and decodes the run (200 or 202), then prints the built view, handing the decoded
// document to print as well.
void showTrainingRun(service::Context& ctx, const std::string& id) {
  auto reply = service::call(
      ctx, service::Request("GET", service::paths::trainingRun(id)),
      "Fetching the training run details with MODEL-ID '" +
          ctx.ui.entityName(id) + "' ...",
      {200, 202});
  if (!reply) return;
  service::Document doc = service::decodeReply(ctx, reply->body);
  buildRunDetails(doc).print(ctx, "Show training-runs details successful", doc);
}

void deleteTrainingRun(service::Context& ctx, const std::string& id) {
  auto request = service::Request("DELETE", service::paths::trainingRun(id));
  if (!service::call(
          ctx, request,
          "Deleting the training run '" + ctx.ui.entityName(id) + "' ...",
          {204})) {
    return;
  }
  ctx.ui.ok();
  ctx.ui.say("Delete training-runs successful");
}

// Needs exactly two words, the first "training-runs": "cancel training-runs ab" gives the words
// {"training-runs", "ab"} and cancels ab. Any other form prints the usage.
void runCancel(service::Context& ctx, const command_kit::CommandArgs& args) {
  if (args.words.size() != 2 || args.words[0] != "training-runs") {
    command_kit::printUsage(ctx.ui, args);
    return;
  }
  cancelTrainingRun(ctx, args.words[1]);
}

// Trace: for href "v\n/v3/ml_assets/training_definitions/ab-1/versions/2", line "v" holds no path
// and is dropped with its newline. The second line then matches at 0, and the scan yields "ab-1",
// stopping at '/'.
std::optional<std::string> definitionIdFromHref(std::string_view href) {
  // A reference is matched line by line, the first line with the path
  // deciding, and within it the last occurrence of the path.
  std::string definitionsPath(service::paths::kTrainingDefinitions);
  definitionsPath += '/';
  while (true) {
    std::size_t end = href.find('\n');
    std::string_view line = href.substr(0, end);
    std::size_t at = line.rfind(definitionsPath);
    if (at != std::string_view::npos) {
      std::size_t from = at + definitionsPath.size();
      std::size_t to = from;
      while (to < line.size() && isIdCharacter(line[to])) ++to;
      return std::string(line.substr(from, to - from));
    }
    if (end == std::string_view::npos) return std::nullopt;
    href.remove_prefix(end + 1);
  }
}

// Follows the run through waitForOutcome with a static reader: the state comes from
// entity.status.state, runOutcome judges it and runStatusMessage words it. The monitor command
// line for this id is passed along too.
service::Document waitForTrainingRun(service::Context& ctx,
                                     const std::string& id) {
  static constexpr command_kit::StateReader kReader{
      "Training run",
      [](const service::Document& run) {
        return service::text(run, "entity.status.state");
      },
      command_kit::runOutcome,
      [](const service::Document& run) {
        return command_kit::runStatusMessage(run, "entity.status");
      }};
  return command_kit::waitForOutcome(
      ctx, {kReader, id, service::paths::trainingRun(id),
            "nb ml monitor training-runs " + id});
}

}  // namespace training
