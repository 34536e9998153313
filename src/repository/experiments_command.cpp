// The experiments command: run an experiment, or update it with a JSON
// Patch document.
#include "repository/experiments.h"
#include "repository/operations.h"
#include "service/input_document.h"

namespace repository {

void runExperiments(service::Context& ctx, const service::CommandArgs& args) {
  const auto& words = args.words;
  if (words.size() == 2 && words[0] == "run")
    return runExperiment(ctx, words[1]);
  if (words.size() == 3 && words[0] == "update") {
    return updateExperiment(ctx, words[1],
                            service::readInputDocument(ctx, words[2]));
  }
  service::printUsage(ctx.ui, args);
}

}  // namespace repository
