/*
 * Builds the plugin's command table at compile time, one row per command word. Each row pairs the
 * command's help texts with its options, its handler, its completion, the block printed on
 * incorrect usage and its example lines. The fifteen rows keep the order in which commandTable
 * hands them out, and findCommand scans them for a command word. All the arrays a row points into
 * are namespace-scope constants, so every span in a row stays valid for the whole run. The show,
 * delete, list and store rows dispatch to the generic verb routing in cli/generic_verbs, which
 * prints a row's block when the words fit no route.
 */
#include "cli/commands.h"

#include "cli/generic_verbs.h"
#include "cli/version_command.h"
#include "command_kit/outcome_wait.h"
#include "command_kit/output_format.h"
#include "completion/candidates.h"
#include "deployment/deploy.h"
#include "deployment/score.h"
#include "manifests/generate_manifest.h"
#include "monitoring/metric_view.h"
#include "monitoring/monitor.h"
#include "monitoring/run_end.h"
#include "repository/download.h"
#include "repository/experiments.h"
#include "repository/libraries.h"
#include "repository/models.h"
#include "repository/runtimes.h"
#include "training/train.h"
#include "training/training_runs.h"

namespace cli {

namespace {

// What each command prints, line by line, for a form it does not know.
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

// Lists two forms: content and document paths, or a training definition with its version ID and a
// document. The train row's help usage lists the same two forms, so a form added to one belongs in
// the other.
constexpr std::string_view kTrainUsage[] = {
    "Incorrect usage.",
    "NAME:",
    "   train - Start training",
    "USAGE:",
    "   nb ml train <path to content for upload> <path to json/yml>",
    "   nb ml train training-definitions <training-definition-ID> "
    "<training-definition-version-ID> <path to json/yaml>",
};

// Lists two forms: run takes one ID, and update takes an ID and a document path. The experiments
// examples further down use the same two forms.
constexpr std::string_view kExperimentsUsage[] = {
    "Incorrect usage.",
    "NAME:",
    "   experiments - Run/Update an experiment stored in Qorix Repository",
    "USAGE:",
    "   nb ml experiments run EXPERIMENT-ID",
    "   nb ml experiments update EXPERIMENT-ID <path to update json/yaml>",
};

// Lists three forms: download, update and update-content. The download form goes with the
// directory option, which the libraries row takes through kContentOptions.
constexpr std::string_view kLibrariesUsage[] = {
    "Incorrect usage.",
    "NAME:",
    "   libraries - Download content from(to the present working "
    "directory)/Update a library "
    "stored in Qorix Repository",
    "USAGE:",
    "   nb ml libraries download LIBRARY-ID",
    "   nb ml libraries update LIBRARY-ID <path to update json/yaml>",
    "   nb ml libraries update-content LIBRARY-ID <path to content>",
};

// Lists three forms; the upload form takes a .sbt or .yml path. The runtimes row's help usage
// lists the same three, but kRuntimesExamples shows only download and update.
constexpr std::string_view kRuntimesUsage[] = {
    "Incorrect usage.",
    "NAME:",
    "   runtimes - Download content from(to the present working "
    "directory)/Update a runtime "
    "stored in Qorix Repository",
    "USAGE:",
    "   nb ml runtimes download RUNTIME-ID",
    "   nb ml runtimes upload RUNTIME-ID <path to .sbt/.yml file>",
    "   nb ml runtimes update RUNTIME-ID <path to update json/yaml>",
};

// Lists the single download form. The models row's options hold only the directory option, with no
// --output.
constexpr std::string_view kModelsUsage[] = {
    "Incorrect usage.",
    "NAME:",
    "   models - Download model from(both metadata and content of the model to "
    "the present "
    "working directory) Qorix repository",
    "USAGE:",
    "   nb ml models download MODEL-ID",
};

// Deployments and experiment runs need two IDs and the other kinds one. runDelete accepts two or
// three words, kind word included, so 'delete models' alone is one word, falls below that range
// and brings up this block.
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

// Lists ten manifest kinds, one word each. The row's help usage lists the same ten in another
// order. The row takes no options and no completion.
constexpr std::string_view kGenerateManifestUsage[] = {
    "Incorrect usage.",
    "NAME:",
    "   generate-manifest - Generate a sample manifest for "
    "training-definitions/experiments/training-runs/update-experiments/batch/"
    "libraries/runtimes",
    "USAGE:",
    "   nb ml generate-manifest training-definitions",
    "   nb ml generate-manifest experiments",
    "   nb ml generate-manifest training-runs",
    "   nb ml generate-manifest store-training-runs",
    "   nb ml generate-manifest update-experiments",
    "   nb ml generate-manifest batch",
    "   nb ml generate-manifest libraries",
    "   nb ml generate-manifest update-libraries",
    "   nb ml generate-manifest runtimes",
    "   nb ml generate-manifest update-runtimes",
};

// Lists the single cancel form: the training-runs kind word followed by one ID.
constexpr std::string_view kCancelUsage[] = {
    "Incorrect usage.",
    "NAME:",
    "   train - Cancel training",
    "USAGE:",
    "   nb ml cancel training-runs <model-id>",
};

// Lists ten forms; runList takes one to three words. Only deployments and training-runs have a
// second list route that takes IDs. For example, 'list training-runs E R' is three words: it
// misses the {1,1} route and lands on the {3,3} experiment-run route. 'list deployments M' is two
// words and lands on the {2,3} model route.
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

// Lists seven forms. A training run takes one ID and an experiment run two, each optionally
// followed by logs or metrics. Only the training-run logs form goes on with 'last' and a line
// count.
constexpr std::string_view kMonitorUsage[] = {
    "Incorrect usage.",
    "NAME:",
    "   monitor - Start fetching status/metric messages of a "
    "training-run/experiment",
    "USAGE:",
    "   nb ml monitor training-runs TRAINING-RUN-ID",
    "   nb ml monitor training-runs TRAINING-RUN-ID logs",
    "   nb ml monitor training-runs TRAINING-RUN-ID logs last <number of "
    "lines>",
    "   nb ml monitor training-runs TRAINING-RUN-ID metrics",
    "   nb ml monitor experiments EXPERIMENT-ID EXPERIMENT-RUN-ID",
    "   nb ml monitor experiments EXPERIMENT-ID EXPERIMENT-RUN-ID logs",
    "   nb ml monitor experiments EXPERIMENT-ID EXPERIMENT-RUN-ID metrics",
};

// `version` takes any words.
constexpr std::span<const std::string_view> kNoUsage{};

// The -b line documents the batch switch, which is deployment::kBatchOption in kDeployOptions. Its
// two forms differ by the batch document path after the deployment name.
constexpr std::string_view kDeployUsage[] = {
    "NAME:",
    "   deploy - Deploy a model with the given name",
    "USAGE:",
    "   nb ml deploy MODEL-ID DEPLOYMENT-NAME",
    "   nb ml deploy -b MODEL-ID DEPLOYMENT-NAME <path to batch json>",
    "    -b - Enable batch deployment mode",
};

// The sample JSON line repeats the one in the score row's description, so a change to the expected
// document shape touches both.
constexpr std::string_view kScoreUsage[] = {
    "Incorrect usage.",
    "NAME:",
    "   score - Score the deployed model",
    "USAGE:",
    "   nb ml score <path to score json>",
    "Sample json: {\"modelId\": \"sample\", \"deploymentId\": "
    "\"sample\",\"payload\": {\"fields\": [],\"values\": []}}",
};

// Lists seven forms. runStore tries kind words first and reads any other first word as model
// content. For example, 'store model.tgz model.yml' is two words whose first names no kind, so it
// takes kStoreModel with its {2,2} count.
constexpr std::string_view kStoreUsage[] = {
    "Incorrect usage.",
    "NAME:",
    "   store - Store a "
    "model/training-definition/experiment/training-runs/libraries/runtimes "
    "to Qorix repository",
    "USAGE:",
    "  nb ml store <path to content for upload> <path to json/yml>",
    "  nb ml store training-runs TRAINING-RUN-ID",
    "  nb ml store training-runs TRAINING-RUN-ID <path to json/yml>",
    "  nb ml store training-definitions <path-to-content> <path to json/yaml>",
    "  nb ml store libraries <path to library content> <path to json/yaml>",
    "  nb ml store runtimes <path to json/yaml>",
    "  nb ml store experiments <path to json/yaml>",
};

// Shown after each command's help.
constexpr std::string_view kShowExamples[] = {
    "nb ml show models MODEL-ID",
    "nb ml show training-runs TRAINING-RUN-ID",
};
// The first example adds --wait, one of the options in kTrainOptions. The second uses the
// training-definition form with its two IDs.
constexpr std::string_view kTrainExamples[] = {
    "nb ml train model.zip training-runs.yml --wait",
    "nb ml train training-definitions DEFINITION-ID VERSION-ID "
    "training-runs.yml",
};
// Shows the same run and update forms as kExperimentsUsage, with a YAML document for update.
constexpr std::string_view kExperimentsExamples[] = {
    "nb ml experiments run EXPERIMENT-ID",
    "nb ml experiments update EXPERIMENT-ID update-experiments.yml",
};
// Shows only download and update; the update-content form in kLibrariesUsage has no example.
constexpr std::string_view kLibrariesExamples[] = {
    "nb ml libraries download LIBRARY-ID",
    "nb ml libraries update LIBRARY-ID update-libraries.yml",
};
// Shows only download and update; the upload form in kRuntimesUsage has no example.
constexpr std::string_view kRuntimesExamples[] = {
    "nb ml runtimes download RUNTIME-ID",
    "nb ml runtimes update RUNTIME-ID update-runtimes.yml",
};
constexpr std::string_view kModelsExamples[] = {
    "nb ml models download MODEL-ID",
};
// Shows a one-ID form and a two-ID form, matching the two word counts runDelete accepts once the
// kind word is included.
constexpr std::string_view kDeleteExamples[] = {
    "nb ml delete models MODEL-ID",
    "nb ml delete deployments MODEL-ID DEPLOYMENT-ID",
};
// The batch example uses a shell redirection into batch.yml to keep the printed manifest as a
// file.
constexpr std::string_view kGenerateManifestExamples[] = {
    "nb ml generate-manifest training-runs",
    "nb ml generate-manifest batch - > batch.yml",
};
constexpr std::string_view kCancelExamples[] = {
    "nb ml cancel training-runs TRAINING-RUN-ID",
};
// These examples use --filter, --sort and --limit from kListOptions. runList passes the column
// names of the chosen route to selectRows before any request. completeListColumns offers those
// same names, adding '=' to each when completing --filter.
constexpr std::string_view kListExamples[] = {
    "nb ml list training-runs --filter status=completed",
    "nb ml list models --sort -created_at --limit 10",
};
// The second example is the logs last form with a count of 20 lines.
constexpr std::string_view kMonitorExamples[] = {
    "nb ml monitor training-runs TRAINING-RUN-ID",
    "nb ml monitor training-runs TRAINING-RUN-ID logs last 20",
};
// The version row has this single example and an empty incorrect-usage block.
constexpr std::string_view kVersionExamples[] = {
    "nb ml version",
};
// The first example adds --wait; the second passes -b, the batch switch from kDeployOptions, with
// a batch document.
constexpr std::string_view kDeployExamples[] = {
    "nb ml deploy MODEL-ID my-deployment --wait",
    "nb ml deploy -b MODEL-ID my-batch batch.yml",
};
constexpr std::string_view kScoreExamples[] = {
    "nb ml score score.json",
};
// With --wait, a stored training run is followed through followStoredModel in generic_verbs until
// its model's content is stored.
constexpr std::string_view kStoreExamples[] = {
    "nb ml store training-runs TRAINING-RUN-ID --wait",
    "nb ml store model.tgz model.yml",
};

// The commands that show or return resources take `--output`; those that
// create something that changes state take `--wait` too.
constexpr command_kit::Option kOutputOptions[] = {command_kit::kOutputOption};
// `show` waits for a training run or a deployment.
constexpr command_kit::Option kShowOptions[] = {command_kit::kOutputOption,
                                                command_kit::kWaitOption};
// runList reads sort, limit and filter into ctx.listControls. When any of them is given and the
// route names columns, they are checked against those columns before the route runs.
constexpr command_kit::Option kListOptions[] = {
    command_kit::kOutputOption, command_kit::kSortOption,
    command_kit::kLimitOption, command_kit::kFilterOption};
// The download forms write where --dir says.
constexpr command_kit::Option kModelsOptions[] = {repository::kDirOption};
// Shared by the libraries and runtimes rows, whose download forms use the directory option.
constexpr command_kit::Option kContentOptions[] = {command_kit::kOutputOption,
                                                   repository::kDirOption};
// Holds wait and then output, the same two options as kStoreOptions.
constexpr command_kit::Option kTrainOptions[] = {command_kit::kWaitOption,
                                                 command_kit::kOutputOption};
// Holds deployment::kBatchOption, the -b switch named in kDeployUsage, beside wait and output.
constexpr command_kit::Option kDeployOptions[] = {deployment::kBatchOption,
                                                  command_kit::kWaitOption,
                                                  command_kit::kOutputOption};
// Only stored models are followed with --wait. For training definitions, experiments, libraries
// and runtimes, generic_verbs prints that there is nothing to wait for and stores anyway.
constexpr command_kit::Option kStoreOptions[] = {command_kit::kWaitOption,
                                                 command_kit::kOutputOption};
// `monitor`'s metrics forms draw charts, write a plot, or give the series.
constexpr command_kit::Option kMonitorOptions[] = {
    monitoring::kChartOption,   monitoring::kPlotOption,
    monitoring::kMetricOption,  monitoring::kCompareOption,
    command_kit::kOutputOption, monitoring::kExitStatusOption,
    monitoring::kFollowOption};

// Each row goes through the consteval Command constructor, so every piece must be a constant, and
// a row with a piece left out does not compile. The pieces come in this order: name, description,
// help usage, options, handler, completion, incorrect-usage block, examples. findCommand returns
// the first row with a matching name, so a second row reusing a name would never be found.
constexpr Command kCommands[] = {
    {"show",
     "Get detailed information about "
     "models/deployments/training-runs/training-definitions/experiments/"
     "experiment-runs/libraries/runtimes",
     "nb ml show models MODEL_ID\n   nb ml show deployments MODEL_ID "
     "DEPLOYMENT_ID\n   nb ml show training-runs TRAINING-RUN-ID,\n   nb ml "
     "show experiment-runs EXPERIMENT-ID EXPERIMENT-RUN-ID,\n   nb ml show "
     "libraries LIBRARY-ID,\n   nb ml show runtimes RUNTIME-ID,\n   nb ml show "
     "training-definitions TRAINING-DEFINITION-ID,\n\t nb ml show experiments "
     "EXPERIMENT-ID",
     kShowOptions, runShow, completion::completeModelIds, kShowUsage,
     kShowExamples},
    {"train", "Start training a model",
     "nb ml train <path to content for upload> <path to json/yml>\n   nb ml "
     "train training-definitions <training-definition-ID> "
     "<training-definition-versionID> <path to json/yaml>",
     kTrainOptions, training::runTrain, completion::completeTrain, kTrainUsage,
     kTrainExamples},
    {"experiments", "Run/Update an experiment stored in Qorix Repository",
     "nb ml experiments run EXPERIMENT-ID\n   nb ml experiments update "
     "EXPERIMENT-ID <path to update json/yaml>",
     kOutputOptions, repository::runExperiments, kNoCompletion,
     kExperimentsUsage, kExperimentsExamples},
    {"libraries",
     "Download content from(to the present working directory)/Update a "
     "library stored in Qorix Repository",
     "nb ml libraries download LIBRARY-ID\n   nb ml libraries update "
     "LIBRARY-ID <path to update json/yaml>,\n   nb ml libraries "
     "update-content LIBRARY-ID <path to content>",
     kContentOptions, repository::runLibraries, kNoCompletion, kLibrariesUsage,
     kLibrariesExamples},
    {"runtimes",
     "Download content from(to the present working directory)/Update a "
     "runtime stored in Qorix Repository",
     "nb ml runtimes download RUNTIME-ID,\n   nb ml runtimes upload "
     "RUNTIME-ID <path to .sbt/.yml file>\n   nb ml runtimes update "
     "RUNTIME-ID <path to update json/yaml>",
     kContentOptions, repository::runRuntimes, kNoCompletion, kRuntimesUsage,
     kRuntimesExamples},
    {"models",
     "Download model from(both metadata and content of the model to the "
     "present working directory) Qorix repository",
     "nb ml models download MODEL-ID", kModelsOptions, repository::runModels,
     kNoCompletion, kModelsUsage, kModelsExamples},
    {"delete",
     "Delete a "
     "model/deployment/training-run/training-definitions/experiments/"
     "experiment-runs/libraries/runtimes",
     "nb ml delete models MODEL_ID\n\t nb ml delete deployments MODEL_ID "
     "DEPLOYMENT_ID\n\t nb ml delete training-runs TRAINING-RUN-ID,\n\t nb "
     "ml delete training-definitions TRAINING-DEFINITION-ID,\n   nb ml "
     "delete experiments EXPERIMENT-ID,\n   nb ml delete libraries "
     "LIBRARY-ID,\n   nb ml delete runtimes RUNTIME-ID,\n   nb ml delete "
     "experiment-runs EXPERIMENT-ID EXPERIMENT-RUN-ID",
     kNoOptions, runDelete, completion::completeModelIds, kDeleteUsage,
     kDeleteExamples},
    {"generate-manifest",
     "Generate a sample manifest for "
     "training-definitions/experiments/training-runs/update-experiments/"
     "batch/libraries/runtimes",
     "  nb ml generate-manifest training-definitions,\n     nb ml "
     "generate-manifest experiments,\n     nb ml generate-manifest "
     "update-experiments,\n     nb ml generate-manifest libraries,\n     "
     "nb ml generate-manifest update-libraries,\n \t  nb ml "
     "generate-manifest runtimes,\n     nb ml generate-manifest "
     "update-runtimes,\n     nb ml generate-manifest training-runs,\n     "
     "nb ml generate-manifest store-training-runs,\n     nb ml "
     "generate-manifest batch",
     kNoOptions, manifests::runGenerateManifest, kNoCompletion,
     kGenerateManifestUsage, kGenerateManifestExamples},
    {"cancel", "Cancel training a model", "nb ml cancel training-runs MODEL_ID",
     kNoOptions, training::runCancel, kNoCompletion, kCancelUsage,
     kCancelExamples},
    {"list",
     "List the "
     "models/deployments/training-runs/experiments/training-definitions/"
     "experiment-runs/libraries/runtimes",
     "  nb ml list models\n  \t nb ml list deployments\n\t nb ml list "
     "deployments MODEL_ID\n\t nb ml list training-runs,\n\t nb ml list "
     "training-runs EXPERIMENT-ID EXPERIMENT-RUN-ID,\n     nb ml list "
     "training-definitions,\n     nb ml list experiments,\n     nb ml list "
     "libraries,\n     nb ml list runtimes,\n     nb ml list experiment-runs "
     "EXPERIMENT-ID",
     kListOptions, runList, completeListColumns, kListUsage, kListExamples},
    {"monitor",
     "Start fetching status/metric messages of a training-run/experiment",
     "nb ml monitor training-runs <training-ID>,\n   nb ml monitor "
     "training-runs <training-ID> logs,\n   nb ml monitor training-runs "
     "<training-ID> logs last <number of lines>,\n\t nb ml monitor "
     "training-runs <training-ID> metrics,\n   nb ml monitor experiments "
     "<experiment-ID> <experiment-run-ID>,\n   nb ml monitor experiments "
     "<experiment-ID> <experiment-run-ID> logs,\n   nb ml monitor "
     "experiments <experiment-ID> <experiment-run-ID> metrics",
     kMonitorOptions, monitoring::runMonitor, completion::completeMonitor,
     kMonitorUsage, kMonitorExamples},
    {"version", "show git hash and build time of cli", "nb ml version",
     kNoOptions, runVersion, kNoCompletion, kNoUsage, kVersionExamples},
    {"deploy", "Deploy a model for scoring",
     "nb ml deploy MODEL_ID DEPLOYMENT_NAME\n\t\tnb ml deploy -b MODEL-ID "
     "DEPLOYMENT-NAME <path to batch json> (-b - enable batch deployment "
     "mode)",
     kDeployOptions, deployment::runDeploy, completion::completeWait,
     kDeployUsage, kDeployExamples},
    {"score",
     "Score the model. Sample scoring json format -  {\"modelId\": "
     "\"sample\", \"deploymentId\": \"sample\",\"payload\": {\"fields\": "
     "[],\"values\": []}}",
     "nb ml score <path to score json>", kOutputOptions, deployment::runScore,
     kNoCompletion, kScoreUsage, kScoreExamples},
    {"store",
     "Store a "
     "model/training-definition/experiment/training-runs/libraries/runtimes "
     "to Qorix repository",
     "nb ml store <path to content for upload> <path to json/yml>\n\t nb ml "
     "store training-runs TRAINING-RUN-ID,\n   nb ml store training-runs "
     "TRAINING-RUN-ID <path to json/yml>,\n   nb ml store libraries <path "
     "to library content> <path to json/yaml>\n\t nb ml store runtimes "
     "<path to json/yaml>\n   nb ml store training-definitions "
     "<path-to-content> <path to json/yaml>,\n\t nb ml store experiments "
     "<path to json/yaml>",
     kStoreOptions, runStore, completion::completeWait, kStoreUsage,
     kStoreExamples},
};

}  // namespace

// The target of kNoCompletion. It ignores its context and words and prints nothing, so commands
// that use it offer no candidates.
void completeNothing(service::Context&, const command_kit::CommandArgs&) {}

// The span views kCommands, which has static storage, so callers may keep it for the life of the
// program. Its size is the fifteen rows, in table order.
std::span<const Command> commandTable() { return kCommands; }

// A linear scan in table order using exact string_view comparison. 'Show', or an empty word,
// matches no row and gives nullptr.
const Command* findCommand(std::string_view name) {
  for (const auto& row : kCommands) {
    // The pointer is into kCommands and stays valid for the whole run.
    if (row.name == name) return &row;
  }
  // No row has this name; the caller decides what an unknown command word does.
  return nullptr;
}

}  // namespace cli
