// Experiments: store, list, show, delete, and the experiments command.
#pragma once

#include <string>

#include "command_kit/command_args.h"
#include "command_kit/listing.h"
#include "service/context.h"

namespace repository {

// Each prints the service's refusal and returns; a document or a reply that
// cannot be read stops the command (util::Stop).

// `store experiments DOCUMENT`: creates an experiment from the document,
// sent as written, and reports its id.
void storeExperiment(service::Context& ctx, const std::string& documentPath);
// Lists the experiments.
void listExperiments(service::Context& ctx);
// The columns of its table.
const std::vector<command_kit::Column>& experimentColumns();
// Shows an experiment's details.
void showExperiment(service::Context& ctx, const std::string& experimentId);
// Deletes an experiment.
void deleteExperiment(service::Context& ctx, const std::string& experimentId);

// `experiments run EXPERIMENT-ID` starts a run; `experiments update
// EXPERIMENT-ID DOCUMENT` patches the experiment; any other form prints the
// usage text.
void runExperiments(service::Context& ctx,
                    const command_kit::CommandArgs& args);

}  // namespace repository
