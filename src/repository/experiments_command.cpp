// The experiments command: run an experiment, or update it with a JSON
// Patch document.
#include <string_view>

#include "repository/experiments.h"
#include "repository/operations.h"
#include "service/input_document.h"

namespace repository {

namespace {

constexpr std::string_view kUsage[] = {
    "Incorrect usage.",
    "NAME:",
    "   experiments - Run/Update an experiment stored in Qorix Repository",
    "USAGE:",
    "   nb ml experiments run EXPERIMENT-ID",
    "   nb ml experiments update EXPERIMENT-ID <path to update json/yaml>",
};

void UsageInfo_Experiments(service::Context& ctx) {
  for (std::string_view line : kUsage) ctx.ui.say(line);
}

}  // namespace

void runExperiments(service::Context& ctx, const service::CommandArgs& args) {
  const auto& words = args.words;
  if (words.size() == 2 && words[0] == "run")
    return runExperiment(ctx, words[1]);
  if (words.size() == 3 && words[0] == "update") {
    return updateExperiment(ctx, words[1],
                            service::readInputDocument(ctx, words[2]));
  }
  UsageInfo_Experiments(ctx);
}

}  // namespace repository
