/*
 * Maps each command word to its handler and optional completion function through one fixed table,
 * which actionsFor scans from the front. A name missing from the table yields a CommandActions
 * whose handler and completion are both null, so a caller must check the handler before calling
 * it.
 */
#include "cli/handlers.h"

#include <array>

#include "cli/routing.h"
#include "completion/operations.h"
#include "deployment/operations.h"
#include "manifests/operations.h"
#include "monitoring/operations.h"
#include "repository/operations.h"
#include "training/operations.h"

namespace cli {

namespace {

struct Entry {
  std::string_view name;
  CommandActions actions;
};

// The declared size must match the number of entries: more initializers than 15 will not compile,
// and fewer leave trailing entries with empty names and null actions.
constexpr std::array<Entry, 15> kEntries{{
    {"show", {runShow, completion::completeModelIds}},
    {"train", {training::runTrain, completion::completeTrain}},
    {"experiments", {repository::runExperiments, nullptr}},
    {"libraries", {repository::runLibraries, nullptr}},
    {"runtimes", {repository::runRuntimes, nullptr}},
    {"models", {repository::runModels, nullptr}},
    {"delete", {runDelete, completion::completeModelIds}},
    {"generate-manifest", {manifests::runGenerateManifest, nullptr}},
    {"cancel", {training::runCancel, nullptr}},
    {"list", {runList, nullptr}},
    {"monitor", {monitoring::runMonitor, completion::completeTrainingLogs}},
    {"version", {runVersion, nullptr}},
    {"deploy", {deployment::runDeploy, nullptr}},
    {"score", {deployment::runScore, nullptr}},
    {"store", {repository::runStore, nullptr}},
}};

}  // namespace

CommandActions actionsFor(std::string_view name) {
  for (const auto& entry : kEntries) {
    // The first entry with an equal name wins, so a duplicated name would hide the later entry.
    if (entry.name == name) return entry.actions;
  }
  return {};
}

}  // namespace cli
