#include "cli/kinds.h"

#include <array>
#include <string_view>

#include "command_kit/outcome_wait.h"
#include "deployment/deployments.h"
#include "repository/experiment_runs.h"
#include "repository/experiments.h"
#include "repository/libraries.h"
#include "repository/model_store.h"
#include "repository/models.h"
#include "repository/runtimes.h"
#include "service/error_report.h"
#include "training/frameworks.h"
#include "training/training_definitions.h"
#include "training/training_runs.h"
#include "util/stop.h"

namespace cli {

namespace {

using Words = std::vector<std::string>;

// An operation for a count of words (the kind word included). A route with
// no operation takes no count; a verb's routes of a kind are filled from
// the first.
struct Route {
  std::size_t minWords = 0;
  std::size_t maxWords = 0;
  command_kit::Handler* run = nullptr;
};

// A verb's routes of one kind, tried in order.
using Routes = std::array<Route, 2>;

struct Kind {
  std::string_view word;
  Routes list;
  Routes show;
  Routes remove;
  Routes store;
};

using namespace training;
using namespace repository;
using namespace deployment;

// `store --wait` of a model: follows it until its content is stored. A
// store that ended without a model stops the command (status 1).
void followStoredModel(service::Context& ctx,
                       const command_kit::CommandArgs& args,
                       const std::optional<std::string>& modelId) {
  if (!args.isSet(command_kit::kWaitOption)) return;
  if (!modelId) {
    service::stopUnlessExplained(
        ctx, "no model was stored, so there is none to wait for.");
  }
  waitForStoredModel(ctx, *modelId);
}

// `store --wait` of a kind that has no state: says so, and stores.
void sayNothingToWaitFor(service::Context& ctx,
                         const command_kit::CommandArgs& args,
                         std::string_view kind) {
  if (!args.isSet(command_kit::kWaitOption)) return;
  ctx.ui.say("Nothing to wait for: " + std::string(kind) + " have no state.");
}

constexpr Kind kKinds[] = {
    {"models",
     {{{1, 3, [](auto& c, auto&) { listModels(c); }}}},
     {{{2, 2, [](auto& c, auto& a) { showModel(c, a.words[1]); }}}},
     {{{2, 2, [](auto& c, auto& a) { deleteModel(c, a.words[1]); }}}},
     {}},
    {"deployments",
     {{{1, 1, [](auto& c, auto&) { listDeployments(c); }},
       {2, 3, [](auto& c, auto& a) { listModelDeployments(c, a.words[1]); }}}},
     {{{3, 3,
        [](auto& c, auto& a) { showDeployment(c, a.words[1], a.words[2]); }}}},
     {{{3, 3,
        [](auto& c, auto& a) {
          deleteDeployment(c, a.words[1], a.words[2]);
        }}}},
     {}},
    {"training-runs",
     {{{1, 1, [](auto& c, auto&) { listTrainingRuns(c); }},
       {3, 3,
        [](auto& c, auto& a) {
          listExperimentRunTrainingRuns(c, a.words[1], a.words[2]);
        }}}},
     {{{2, 3, [](auto& c, auto& a) { showTrainingRun(c, a.words[1]); }}}},
     {{{2, 2, [](auto& c, auto& a) { deleteTrainingRun(c, a.words[1]); }}}},
     {{{2, 2,
        [](auto& c, auto& a) {
          followStoredModel(c, a, storeTrainingRun(c, a.words[1]));
        }},
       {3, 3,
        [](auto& c, auto& a) {
          followStoredModel(c, a, storeTrainingRun(c, a.words[1], a.words[2]));
        }}}}},
    {"training-definitions",
     {{{1, 3, [](auto& c, auto&) { listTrainingDefinitions(c); }}}},
     {{{2, 3,
        [](auto& c, auto& a) { showTrainingDefinition(c, a.words[1]); }}}},
     {{{2, 2,
        [](auto& c, auto& a) { deleteTrainingDefinition(c, a.words[1]); }}}},
     {{{3, 3,
        [](auto& c, auto& a) {
          sayNothingToWaitFor(c, a, "training definitions");
          storeTrainingDefinition(c, a.words[1], a.words[2]);
        }}}}},
    {"experiments",
     {{{1, 3, [](auto& c, auto&) { listExperiments(c); }}}},
     {{{2, 3, [](auto& c, auto& a) { showExperiment(c, a.words[1]); }}}},
     {{{2, 2, [](auto& c, auto& a) { deleteExperiment(c, a.words[1]); }}}},
     {{{2, 2,
        [](auto& c, auto& a) {
          sayNothingToWaitFor(c, a, "experiments");
          storeExperiment(c, a.words[1]);
        }}}}},
    {"experiment-runs",
     {{{2, 3, [](auto& c, auto& a) { listExperimentRuns(c, a.words[1]); }}}},
     {{{3, 3,
        [](auto& c, auto& a) {
          showExperimentRun(c, a.words[1], a.words[2]);
        }}}},
     {{{3, 3,
        [](auto& c, auto& a) {
          deleteExperimentRun(c, a.words[1], a.words[2]);
        }}}},
     {}},
    {"libraries",
     {{{1, 3, [](auto& c, auto&) { listLibraries(c); }}}},
     {{{2, 3, [](auto& c, auto& a) { showLibrary(c, a.words[1]); }}}},
     {{{2, 2, [](auto& c, auto& a) { deleteLibrary(c, a.words[1]); }}}},
     {{{3, 3,
        [](auto& c, auto& a) {
          sayNothingToWaitFor(c, a, "libraries");
          storeLibrary(c, a.words[1], a.words[2]);
        }}}}},
    {"runtimes",
     {{{1, 3, [](auto& c, auto&) { listRuntimes(c); }}}},
     {{{2, 2, [](auto& c, auto& a) { showRuntime(c, a.words[1]); }}}},
     {{{2, 2, [](auto& c, auto& a) { deleteRuntime(c, a.words[1]); }}}},
     {{{2, 2,
        [](auto& c, auto& a) {
          sayNothingToWaitFor(c, a, "runtimes");
          storeRuntime(c, a.words[1]);
        }}}}},
    {"frameworks",
     {{{1, 3, [](auto& c, auto&) { listFrameworks(c); }}}},
     {},
     {},
     {}},
};

// `store CONTENT DOCUMENT`: a first word that names no kind stored otherwise
// is the model's content.
constexpr Route kStoreModel{2, 2, [](auto& c, auto& a) {
                              followStoredModel(
                                  c, a, storeModel(c, a.words[0], a.words[1]));
                            }};

bool fits(const Route& r, std::size_t count) {
  return r.run && count >= r.minWords && count <= r.maxWords;
}

// Runs the first route of the kind named by the first word that takes the
// count of words; a first word that names no kind with routes for the verb
// takes the route `other`, when there is one. When the verb's own counts do
// not fit, or no route does, prints the command's usage text.
void route(service::Context& ctx, const command_kit::CommandArgs& args,
           std::size_t minWords, std::size_t maxWords, Routes Kind::*verb,
           const Route* other = nullptr) {
  const Words& words = args.words;
  std::size_t count = words.size();
  if (count >= minWords && count <= maxWords) {
    const Routes* routes = nullptr;
    for (const Kind& kind : kKinds) {
      if (kind.word == words[0] && (kind.*verb)[0].run) routes = &(kind.*verb);
    }
    if (!routes && other && fits(*other, count)) {
      other->run(ctx, args);
      return;
    }
    if (routes) {
      for (const Route& r : *routes) {
        if (fits(r, count)) {
          r.run(ctx, args);
          return;
        }
      }
    }
  }
  command_kit::printUsage(ctx.ui, args);
}

}  // namespace

void runList(service::Context& ctx, const command_kit::CommandArgs& args) {
  route(ctx, args, 1, 3, &Kind::list);
}

void runShow(service::Context& ctx, const command_kit::CommandArgs& args) {
  route(ctx, args, 1, 3, &Kind::show);
}

void runDelete(service::Context& ctx, const command_kit::CommandArgs& args) {
  route(ctx, args, 2, 3, &Kind::remove);
}

void runStore(service::Context& ctx, const command_kit::CommandArgs& args) {
  route(ctx, args, 1, 3, &Kind::store, &kStoreModel);
}

}  // namespace cli
