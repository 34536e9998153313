#include "cli/kinds.h"

#include <array>
#include <string_view>

#include "deployment/deployments.h"
#include "repository/experiment_runs.h"
#include "repository/experiments.h"
#include "repository/libraries.h"
#include "repository/model_store.h"
#include "repository/models.h"
#include "repository/runtimes.h"
#include "training/frameworks.h"
#include "training/training_definitions.h"
#include "training/training_runs.h"

namespace cli {

namespace {

using Words = std::vector<std::string>;

// An operation for a count of words (the kind word included). A route with
// no operation takes no count; a verb's routes of a kind are filled from
// the first.
struct Route {
  std::size_t minWords = 0;
  std::size_t maxWords = 0;
  void (*run)(service::Context&, const Words&) = nullptr;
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

constexpr Kind kKinds[] = {
    {"models",
     {{{1, 3, [](auto& c, auto&) { listModels(c); }}}},
     {{{2, 2, [](auto& c, auto& w) { showModel(c, w[1]); }}}},
     {{{2, 2, [](auto& c, auto& w) { deleteModel(c, w[1]); }}}},
     {}},
    {"deployments",
     {{{1, 1, [](auto& c, auto&) { listDeployments(c); }},
       {2, 3, [](auto& c, auto& w) { listModelDeployments(c, w[1]); }}}},
     {{{3, 3, [](auto& c, auto& w) { showDeployment(c, w[1], w[2]); }}}},
     {{{3, 3, [](auto& c, auto& w) { deleteDeployment(c, w[1], w[2]); }}}},
     {}},
    {"training-runs",
     {{{1, 1, [](auto& c, auto&) { listTrainingRuns(c); }},
       {3, 3,
        [](auto& c, auto& w) {
          listExperimentRunTrainingRuns(c, w[1], w[2]);
        }}}},
     {{{2, 3, [](auto& c, auto& w) { showTrainingRun(c, w[1]); }}}},
     {{{2, 2, [](auto& c, auto& w) { deleteTrainingRun(c, w[1]); }}}},
     {{{2, 2, [](auto& c, auto& w) { storeTrainingRun(c, w[1]); }},
       {3, 3, [](auto& c, auto& w) { storeTrainingRun(c, w[1], w[2]); }}}}},
    {"training-definitions",
     {{{1, 3, [](auto& c, auto&) { listTrainingDefinitions(c); }}}},
     {{{2, 3, [](auto& c, auto& w) { showTrainingDefinition(c, w[1]); }}}},
     {{{2, 2, [](auto& c, auto& w) { deleteTrainingDefinition(c, w[1]); }}}},
     {{{3, 3,
        [](auto& c, auto& w) { storeTrainingDefinition(c, w[1], w[2]); }}}}},
    {"experiments",
     {{{1, 3, [](auto& c, auto&) { listExperiments(c); }}}},
     {{{2, 3, [](auto& c, auto& w) { showExperiment(c, w[1]); }}}},
     {{{2, 2, [](auto& c, auto& w) { deleteExperiment(c, w[1]); }}}},
     {{{2, 2, [](auto& c, auto& w) { storeExperiment(c, w[1]); }}}}},
    {"experiment-runs",
     {{{2, 3, [](auto& c, auto& w) { listExperimentRuns(c, w[1]); }}}},
     {{{3, 3, [](auto& c, auto& w) { showExperimentRun(c, w[1], w[2]); }}}},
     {{{3, 3, [](auto& c, auto& w) { deleteExperimentRun(c, w[1], w[2]); }}}},
     {}},
    {"libraries",
     {{{1, 3, [](auto& c, auto&) { listLibraries(c); }}}},
     {{{2, 3, [](auto& c, auto& w) { showLibrary(c, w[1]); }}}},
     {{{2, 2, [](auto& c, auto& w) { deleteLibrary(c, w[1]); }}}},
     {{{3, 3, [](auto& c, auto& w) { storeLibrary(c, w[1], w[2]); }}}}},
    {"runtimes",
     {{{1, 3, [](auto& c, auto&) { listRuntimes(c); }}}},
     {{{2, 2, [](auto& c, auto& w) { showRuntime(c, w[1]); }}}},
     {{{2, 2, [](auto& c, auto& w) { deleteRuntime(c, w[1]); }}}},
     {{{2, 2, [](auto& c, auto& w) { storeRuntime(c, w[1]); }}}}},
    {"frameworks",
     {{{1, 3, [](auto& c, auto&) { listFrameworks(c); }}}},
     {},
     {},
     {}},
};

// `store CONTENT DOCUMENT`: a first word that names no kind stored otherwise
// is the model's content.
constexpr Route kStoreModel{
    2, 2, [](auto& c, auto& w) { storeModel(c, w[0], w[1]); }};

bool fits(const Route& r, std::size_t count) {
  return r.run && count >= r.minWords && count <= r.maxWords;
}

// Runs the first route of the kind named by the first word that takes the
// count of words; a first word that names no kind with routes for the verb
// takes the route `other`, when there is one. When the verb's own counts do
// not fit, or no route does, prints the command's usage text.
void route(service::Context& ctx, const service::CommandArgs& args,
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
      other->run(ctx, words);
      return;
    }
    if (routes) {
      for (const Route& r : *routes) {
        if (fits(r, count)) {
          r.run(ctx, words);
          return;
        }
      }
    }
  }
  service::printUsage(ctx.ui, args);
}

}  // namespace

void runList(service::Context& ctx, const service::CommandArgs& args) {
  route(ctx, args, 1, 3, &Kind::list);
}

void runShow(service::Context& ctx, const service::CommandArgs& args) {
  route(ctx, args, 1, 3, &Kind::show);
}

void runDelete(service::Context& ctx, const service::CommandArgs& args) {
  route(ctx, args, 2, 3, &Kind::remove);
}

void runStore(service::Context& ctx, const service::CommandArgs& args) {
  route(ctx, args, 1, 3, &Kind::store, &kStoreModel);
}

}  // namespace cli
