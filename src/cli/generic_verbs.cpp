#include "cli/generic_verbs.h"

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
#include "terminal/width.h"
#include "training/frameworks.h"
#include "training/training_definitions.h"
#include "training/training_runs.h"
#include "util/nearest_word.h"
#include "util/stop.h"

namespace cli {

namespace {

using Words = std::vector<std::string>;

// An operation for a count of words (the kind word included). A route with
// no operation takes no count; a verb's routes of a kind are filled from
// the first.
// A listing's route names the columns of its table, which --sort and
// --filter may name.
struct Route {
  std::size_t minWords = 0;
  std::size_t maxWords = 0;
  command_kit::Handler* run = nullptr;
  const std::vector<command_kit::Column>& (*columns)() = nullptr;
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

// `show --wait` of a training run or a deployment: after its view, follows
// it until its state is final, as `train --wait` and `deploy --wait` do. A
// view the service refused leaves nothing to wait for (status 1).
void followShown(service::Context& ctx, const command_kit::CommandArgs& args,
                 void (*wait)(service::Context&,
                              const command_kit::CommandArgs&)) {
  if (!args.isSet(command_kit::kWaitOption)) return;
  if (ctx.ui.failureReported()) throw util::Stop(1, util::kReported);
  wait(ctx, args);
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
     {{{1, 3, [](auto& c, auto&) { listModels(c); }, modelColumns}}},
     {{{2, 2, [](auto& c, auto& a) { showModel(c, a.words[1]); }}}},
     {{{2, 2, [](auto& c, auto& a) { deleteModel(c, a.words[1]); }}}},
     {}},
    {"deployments",
     {{{1, 1, [](auto& c, auto&) { listDeployments(c); }, deploymentColumns},
       {2, 3, [](auto& c, auto& a) { listModelDeployments(c, a.words[1]); },
        modelDeploymentColumns}}},
     {{{3, 3,
        [](auto& c, auto& a) {
          showDeployment(c, a.words[1], a.words[2]);
          followShown(c, a, [](auto& c, auto& a) {
            waitForDeployment(c, a.words[1], a.words[2]);
          });
        }}}},
     {{{3, 3,
        [](auto& c, auto& a) {
          deleteDeployment(c, a.words[1], a.words[2]);
        }}}},
     {}},
    {"training-runs",
     {{{1, 1, [](auto& c, auto&) { listTrainingRuns(c); }, trainingRunColumns},
       {3, 3,
        [](auto& c, auto& a) {
          listExperimentRunTrainingRuns(c, a.words[1], a.words[2]);
        },
        experimentRunTrainingRunColumns}}},
     {{{2, 3,
        [](auto& c, auto& a) {
          showTrainingRun(c, a.words[1]);
          followShown(c, a, [](auto& c, auto& a) {
            waitForTrainingRun(c, a.words[1]);
          });
        }}}},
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
     {{{1, 3, [](auto& c, auto&) { listTrainingDefinitions(c); },
        definitionColumns}}},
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
     {{{1, 3, [](auto& c, auto&) { listExperiments(c); }, experimentColumns}}},
     {{{2, 3, [](auto& c, auto& a) { showExperiment(c, a.words[1]); }}}},
     {{{2, 2, [](auto& c, auto& a) { deleteExperiment(c, a.words[1]); }}}},
     {{{2, 2,
        [](auto& c, auto& a) {
          sayNothingToWaitFor(c, a, "experiments");
          storeExperiment(c, a.words[1]);
        }}}}},
    {"experiment-runs",
     {{{2, 3, [](auto& c, auto& a) { listExperimentRuns(c, a.words[1]); },
        experimentRunColumns}}},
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
     {{{1, 3, [](auto& c, auto&) { listLibraries(c); }, libraryColumns}}},
     {{{2, 3, [](auto& c, auto& a) { showLibrary(c, a.words[1]); }}}},
     {{{2, 2, [](auto& c, auto& a) { deleteLibrary(c, a.words[1]); }}}},
     {{{3, 3,
        [](auto& c, auto& a) {
          sayNothingToWaitFor(c, a, "libraries");
          storeLibrary(c, a.words[1], a.words[2]);
        }}}}},
    {"runtimes",
     {{{1, 3, [](auto& c, auto&) { listRuntimes(c); }, runtimeColumns}}},
     {{{2, 2, [](auto& c, auto& a) { showRuntime(c, a.words[1]); }}}},
     {{{2, 2, [](auto& c, auto& a) { deleteRuntime(c, a.words[1]); }}}},
     {{{2, 2,
        [](auto& c, auto& a) {
          sayNothingToWaitFor(c, a, "runtimes");
          storeRuntime(c, a.words[1]);
        }}}}},
    {"frameworks",
     {{{1, 3, [](auto& c, auto&) { listFrameworks(c); }, frameworkColumns}}},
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

// The routes of the verb for the kind named by `word`, or nullptr.
const Routes* findRoutes(std::string_view word, Routes Kind::*verb) {
  for (const Kind& kind : kKinds) {
    if (kind.word == word && (kind.*verb)[0].run) return &(kind.*verb);
  }
  return nullptr;
}

// The first route of the kind named by the first word that takes the count
// of words; a first word that names no kind with routes for the verb takes
// the route `other`, when there is one. Nullptr when the verb's own counts
// do not fit, or no route does: the command's usage text is due.
const Route* findRoute(const Words& words, std::size_t minWords,
                       std::size_t maxWords, Routes Kind::*verb,
                       const Route* other = nullptr) {
  std::size_t count = words.size();
  if (count < minWords || count > maxWords) return nullptr;
  const Routes* routes = findRoutes(words[0], verb);
  if (!routes) return other && fits(*other, count) ? other : nullptr;
  for (const Route& r : *routes) {
    if (fits(r, count)) return &r;
  }
  return nullptr;
}

// On standard error, the kind word of the verb nearest to `word` when it
// names none and one is close ("list model": "Did you mean 'models'?").
void hintKindWord(terminal::Ui& ui, const Words& words, Routes Kind::*verb) {
  if (words.empty() || findRoutes(words[0], verb)) return;
  std::vector<std::string_view> known;
  for (const Kind& kind : kKinds) {
    if ((kind.*verb)[0].run) known.push_back(kind.word);
  }
  std::string hint = util::didYouMean(words[0], known);
  if (!hint.empty()) ui.errorText(hint + "\n");
}

// Runs the route of the words, or prints the command's usage text and the
// kind word the user may have meant.
void route(service::Context& ctx, const command_kit::CommandArgs& args,
           std::size_t minWords, std::size_t maxWords, Routes Kind::*verb) {
  const Route* r = findRoute(args.words, minWords, maxWords, verb);
  if (!r) {
    command_kit::printUsage(ctx.ui, args);
    hintKindWord(ctx.ui, args.words, verb);
    return;
  }
  r->run(ctx, args);
}

}  // namespace

void runList(service::Context& ctx, const command_kit::CommandArgs& args) {
  const Route* r = findRoute(args.words, 1, 3, &Kind::list);
  if (!r) {
    command_kit::printUsage(ctx.ui, args);
    hintKindWord(ctx.ui, args.words, &Kind::list);
    return;
  }
  // The list options are checked against the table's columns before any
  // request.
  ctx.listControls = command_kit::readListControls(args);
  if (ctx.listControls.given() && r->columns) {
    command_kit::selectRows(ctx.ui, ctx.listControls,
                            command_kit::namesOf(r->columns()));
  }
  r->run(ctx, args);
}

void completeListColumns(service::Context& ctx,
                         const command_kit::CommandArgs& args) {
  const bool sort = args.completingValueOf == command_kit::kSortOption.longName;
  const bool filter =
      args.completingValueOf == command_kit::kFilterOption.longName;
  if (!sort && !filter) return;
  const Route* r = findRoute(args.words, 1, 3, &Kind::list);
  if (!r || !r->columns) return;
  std::string candidates;
  for (const std::string& name :
       command_kit::columnNames(command_kit::namesOf(r->columns()))) {
    candidates += name;
    candidates += filter ? "=\n" : "\n";
  }
  ctx.ui.out() << candidates;
  ctx.ui.out().flush();
}

void runShow(service::Context& ctx, const command_kit::CommandArgs& args) {
  // Only training runs and deployments have a state to wait for: --wait on
  // another kind fails before any request.
  bool waits = args.isSet(command_kit::kWaitOption);
  const Words& words = args.words;
  if (waits && findRoute(words, 1, 3, &Kind::show) &&
      words[0] != "training-runs" && words[0] != "deployments") {
    ctx.ui.failed(
        "--wait goes with 'nb ml show training-runs TRAINING-RUN-ID' and 'nb "
        "ml show deployments MODEL-ID DEPLOYMENT-ID' only: " +
        terminal::visible(words[0]) + " have no state to wait for.");
    throw util::Stop(1, util::kReported);
  }
  route(ctx, args, 1, 3, &Kind::show);
}

void runDelete(service::Context& ctx, const command_kit::CommandArgs& args) {
  route(ctx, args, 2, 3, &Kind::remove);
}

void runStore(service::Context& ctx, const command_kit::CommandArgs& args) {
  const Route* r = findRoute(args.words, 1, 3, &Kind::store, &kStoreModel);
  if (!r) {
    command_kit::printUsage(ctx.ui, args);
    hintKindWord(ctx.ui, args.words, &Kind::store);
    return;
  }
  if (r != &kStoreModel) return r->run(ctx, args);
  // The first word is read as the model's content: when that fails and the
  // word is near a kind word, the user likely meant the kind.
  try {
    r->run(ctx, args);
  } catch (const util::Stop&) {
    hintKindWord(ctx.ui, args.words, &Kind::store);
    throw;
  }
}

}  // namespace cli
