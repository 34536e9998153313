/*
 * A fixed table of fifteen command rows, each with its command word, a one-line description, its
 * usage lines and its flags. `commandTable` hands out the whole table in its written order, and
 * `findCommand` looks one word up in it. Both read the same `constexpr` array in static storage,
 * so the table never changes at run time and a row pointer from `findCommand` stays valid for the
 * whole program.
 */
#include "cli/command_table.h"

#include <array>

namespace cli {

namespace {

// `deploy` is the only row given flags: this single entry, the `-b` batch mode its usage text
// mentions. The array must be declared before `kCommands`, which names it; every other row passes
// `{}` and so has none.
constexpr std::array<CliFlag, 1> kDeployFlags{{{"batch", "b"}}};

// Rows keep the order written here, and that is the order `commandTable` yields them in. The size
// 15 must match the initializers. More would not compile, while fewer would leave
// value-initialized rows at the end with empty names, which an empty word would then match.
// Newlines, spaces and tabs inside the usage strings are part of the text as it stands.
constexpr std::array<CommandRow, 15> kCommands{{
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
     {}},
    {"train", "Start training a model",
     "nb ml train <path to content for upload> <path to json/yml>\n   nb ml "
     "train training-definitions <training-definition-ID> "
     "<training-definition-versionID> <path to json/yaml>",
     {}},
    {"experiments", "Run/Update an experiment stored in Qorix Repository",
     "nb ml experiments run EXPERIMENT-ID\n   nb ml experiments update "
     "EXPERIMENT-ID <path to update json/yaml>",
     {}},
    {"libraries",
     "Download content from(to the present working directory)/Update a "
     "library stored in Qorix Repository",
     "nb ml libraries download LIBRARY-ID\n   nb ml libraries update "
     "LIBRARY-ID <path to update json/yaml>,\n   nb ml libraries "
     "update-content LIBRARY-ID <path to content>",
     {}},
    {"runtimes",
     "Download content from(to the present working directory)/Update a "
     "runtime stored in Qorix Repository",
     "nb ml runtimes download RUNTIME-ID,\n   nb ml runtimes upload "
     "RUNTIME-ID <path to .sbt/.yml file>\n   nb ml runtimes update "
     "RUNTIME-ID <path to update json/yaml>",
     {}},
    {"models",
     "Download model from(both metadata and content of the model to the "
     "present working directory) Qorix repository",
     "nb ml models download MODEL-ID", {}},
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
     {}},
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
     {}},
    {"cancel", "Cancel training a model", "nb ml cancel training-runs MODEL_ID",
     {}},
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
     {}},
    {"monitor",
     "Start fetching status/metric messages of a training-run/experiment",
     "nb ml monitor training-runs <training-ID>,\n   nb ml monitor "
     "training-runs <training-ID> logs,\n   nb ml monitor training-runs "
     "<training-ID> logs last <number of lines>,\n\t nb ml monitor "
     "training-runs <training-ID> metrics,\n   nb ml monitor experiments "
     "<experiment-ID> <experiment-run-ID>,\n   nb ml monitor experiments "
     "<experiment-ID> <experiment-run-ID> logs,\n   nb ml monitor "
     "experiments <experiment-ID> <experiment-run-ID> metrics",
     {}},
    {"version", "show git hash and build time of cli", "nb ml version", {}},
    {"deploy", "Deploy a model for scoring",
     "nb ml deploy MODEL_ID DEPLOYMENT_NAME\n\t\tnb ml deploy -b MODEL-ID "
     "DEPLOYMENT-NAME <path to batch json> (-b - enable batch deployment "
     "mode)",
     kDeployFlags},
    {"score",
     "Score the model. Sample scoring json format -  {\"modelId\": "
     "\"sample\", \"deploymentId\": \"sample\",\"payload\": {\"fields\": "
     "[],\"values\": []}}",
     "nb ml score <path to score json>", {}},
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
     {}},
}};

}  // namespace

// A view over the whole array, not a copy, in table order. The parser's own `help` and `h` words
// are not rows here; callers that list commands add them themselves.
std::span<const CommandRow> commandTable() { return kCommands; }

// Linear scan with exact, case-sensitive comparison: `show` finds its row, but `Show` or an empty
// word gives null. The first matching row wins, though no two rows share a name.
const CommandRow* findCommand(std::string_view name) {
  for (const auto& row : kCommands) {
    if (row.name == name) return &row;
  }
  // Every word without a row ends here, and callers treat null as an unknown command.
  return nullptr;
}

}  // namespace cli
