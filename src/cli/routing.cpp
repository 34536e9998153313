/*
 * Implements the list, show and delete verbs with one route table per verb, plus runVersion. Each
 * verb builds its table once as a function-local static and passes it to route with the verb's
 * overall word-count limits. route tries the entries in table order: the first word must equal the
 * route's kind and the count must fit its range. If no entry matches, it prints the verb's fixed
 * usage text. Several routes may share a kind and differ only in count, as list has for
 * deployments and training-runs.
 */
#include "cli/routing.h"

#include <functional>
#include <span>
#include <string_view>

#include "deployment/operations.h"
#include "plugin/build_info.h"
#include "repository/operations.h"
#include "training/operations.h"

namespace cli {

namespace {

using Words = std::vector<std::string>;

// A route: the kind word, the argument counts it takes (kind word included)
// and the operation.
struct Route {
  // Counts include the kind word: a route with min 2 and max 3 takes "deployments M" and
  // "deployments M X", and its operation ignores the third word.
  std::string_view kind;
  std::size_t min, max;
  std::function<void(service::Context&, const Words&)> run;
};

// Each entry is printed through its own ui.say call.
void sayLines(terminal::Ui& ui, std::span<const std::string_view> lines) {
  for (auto line : lines) ui.say(line);
}

// The usage text starts with "Incorrect usage." because it is shown only when no route matched.
constexpr std::string_view kListUsage[] = {
    "Incorrect usage.",
    "NAME:",
    "   list - List the "
    "models/deployments/training-runs/experiments/training-definitions/"
    "experiment-runs/libraries/runtimes",
    "USAGE:",
    "   nb ml list models",
    "   nb ml list deployments MODEL-ID",
    "   nb ml list deployments",
    "   nb ml list training-runs",
    "   nb ml list training-runs EXPERIMENT-ID EXPERIMENT-RUN-ID",
    "   nb ml list training-definitions",
    "   nb ml list experiments",
    "   nb ml list libraries",
    "   nb ml list runtimes",
    "   nb ml list experiment-runs EXPERIMENT-ID",
};

constexpr std::string_view kShowUsage[] = {
    "Incorrect usage.",
    "NAME:",
    "   show - Get detailed information about "
    "models/deployments/training-runs/training-definitions/experiments/"
    "experiment-runs/libraries/runtimes",
    "USAGE:",
    "   nb ml show models MODEL-ID",
    "   nb ml show deployments MODEL-ID DEPLOYMENT-ID",
    "   nb ml show training-runs TRAINING-RUN-ID",
    "   nb ml show experiments EXPERIMENT-ID",
    "   nb ml show experiment-runs EXPERIMENT-ID EXPERIMENT-RUN-ID",
    "   nb ml show libraries LIBRARY-ID",
    "   nb ml show runtimes RUNTIME-ID",
    "   nb ml show training-definitions TRAINING-DEFINITION-ID",
};

constexpr std::string_view kDeleteUsage[] = {
    "Incorrect usage.",
    "NAME:",
    "   delete - Delete a "
    "model/deployment/training-run/training-definitions/experiments/"
    "experiment-runs/libraries/runtimes",
    "USAGE:",
    "   nb ml delete models MODEL-ID",
    "   nb ml delete deployments MODEL-ID DEPLOYMENT-ID",
    "   nb ml delete training-runs TRAINING-RUN-ID",
    "   nb ml delete training-definitions TRAINING-DEFINITION-ID",
    "   nb ml delete experiments EXPERIMENT-ID",
    "   nb ml delete libraries LIBRARY-ID",
    "   nb ml delete runtimes RUNTIME-ID",
    "   nb ml delete experiment-runs EXPERIMENT-ID EXPERIMENT-RUN-ID",
};

// Runs the first route whose kind word and count fit; otherwise prints the
// usage text.
void route(service::Context& ctx, const Words& words, std::size_t minCount,
           std::size_t maxCount, std::span<const Route> routes,
           std::span<const std::string_view> usage) {
  std::size_t count = words.size();
  // The verb's limits are checked first, so words[0] is read only when at least one word exists;
  // every caller passes a minCount of at least 1.
  if (count >= minCount && count <= maxCount) {
    for (const auto& r : routes) {
      // The first fitting route wins, so routes of the same kind must not overlap in count, as
      // 1..1 and 2..3 for deployments do not.
      if (r.kind == words[0] && count >= r.min && count <= r.max) {
        r.run(ctx, words);
        return;
      }
    }
  }
  // Nothing else marks the failure here; the usage lines are the only result.
  sayLines(ctx.ui, usage);
}

}  // namespace

void runList(service::Context& ctx, const service::CommandArgs& args) {
  using namespace training;
  using namespace repository;
  using namespace deployment;
  // Function-local statics are initialized once, on the first call, so each call reuses the same
  // table.
  static const Route routes[] = {
      {"models", 1, 3, [](auto& c, auto&) { listModels(c); }},
      {"deployments", 1, 1, [](auto& c, auto&) { listAllDeployments(c); }},
      {"deployments", 2, 3, [](auto& c, auto& w) { listDeployments(c, w[1]); }},
      {"frameworks", 1, 3, [](auto& c, auto&) { listFrameworks(c); }},
      {"training-runs", 1, 1, [](auto& c, auto&) { listTrainedModels(c); }},
      {"training-runs", 3, 3,
       [](auto& c, auto& w) { listTrainingRunsExperimentRun(c, w[1], w[2]); }},
      {"experiments", 1, 3, [](auto& c, auto&) { listExperiments(c); }},
      {"experiment-runs", 2, 3, [](auto& c, auto& w) { listExperimentRuns(c, w[1]); }},
      {"training-definitions", 1, 3,
       [](auto& c, auto&) { listTrainingDefinitions(c); }},
      {"libraries", 1, 3, [](auto& c, auto&) { listallLibraries(c); }},
      {"runtimes", 1, 3, [](auto& c, auto&) { listallRuntimes(c); }},
  };
  route(ctx, args.words, 1, 3, routes, kListUsage);
}

void runShow(service::Context& ctx, const service::CommandArgs& args) {
  using namespace training;
  using namespace repository;
  using namespace deployment;
  // Each show route needs its identifier words, so the kind word alone (count 1) passes the verb's
  // limits but matches no route and prints the usage.
  static const Route routes[] = {
      {"models", 2, 2, [](auto& c, auto& w) { listModelDetails(c, w[1]); }},
      {"deployments", 3, 3,
       [](auto& c, auto& w) { listDeploymentsDetails(c, w[1], w[2]); }},
      {"training-runs", 2, 3, [](auto& c, auto& w) { listTrainedModelDetails(c, w[1]); }},
      {"experiments", 2, 3, [](auto& c, auto& w) { listExperimentDetails(c, w[1]); }},
      {"experiment-runs", 3, 3,
       [](auto& c, auto& w) { listExperimentRunDetails(c, w[1], w[2]); }},
      {"training-definitions", 2, 3,
       [](auto& c, auto& w) { listTrainingDefinitionDetails(c, w[1]); }},
      {"libraries", 2, 3, [](auto& c, auto& w) { getLibraryMetadata(c, w[1], false); }},
      {"runtimes", 2, 2, [](auto& c, auto& w) { getRuntimeMetadata(c, w[1], false); }},
  };
  route(ctx, args.words, 1, 3, routes, kShowUsage);
}

void runDelete(service::Context& ctx, const service::CommandArgs& args) {
  using namespace training;
  using namespace repository;
  using namespace deployment;
  static const Route routes[] = {
      {"models", 2, 2, [](auto& c, auto& w) { deleteModel(c, w[1]); }},
      {"deployments", 3, 3, [](auto& c, auto& w) { deleteDeployment(c, w[1], w[2]); }},
      {"training-runs", 2, 2, [](auto& c, auto& w) { deleteTrainedModel(c, w[1]); }},
      {"experiments", 2, 2, [](auto& c, auto& w) { deleteExperiment(c, w[1]); }},
      {"experiment-runs", 3, 3, [](auto& c, auto& w) { deleteExperiments(c, w[1], w[2]); }},
      {"training-definitions", 2, 2,
       [](auto& c, auto& w) { deleteTrainingDefinition(c, w[1]); }},
      {"libraries", 2, 2, [](auto& c, auto& w) { deleteLibrary(c, w[1]); }},
      {"runtimes", 2, 2, [](auto& c, auto& w) { deleteRuntime(c, w[1]); }},
  };
  // Delete starts at 2 because every delete route needs at least one identifier after the kind
  // word.
  route(ctx, args.words, 2, 3, routes, kDeleteUsage);
}

// The arguments are ignored; the command prints three fixed build lines.
void runVersion(service::Context& ctx, const service::CommandArgs&) {
  ctx.ui.say(std::string("Git Commit Hash: ") + plugin::kGitHash);
  ctx.ui.say(std::string("UTC Build Time : ") + plugin::kBuildStamp);
  ctx.ui.say(std::string("Plugin Version : ") + plugin::kPluginVersion);
}

}  // namespace cli
