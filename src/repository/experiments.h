// Experiments: store, list, show, delete, and the experiments command.
#pragma once

#include <string>

#include "service/context.h"
#include "service/listing.h"

namespace repository {

// Each prints the service's refusal and returns; a document or a reply that
// cannot be read stops the command (util::Stop).

// `store experiments DOCUMENT`: creates an experiment from the document,
// sent as written, and reports its id.
void storeExperiment(service::Context& ctx, const std::string& documentPath);
// Lists the experiments.
void listExperiments(service::Context& ctx);
// The columns of its table.
const std::vector<service::Column>& experimentColumns();
// Shows an experiment's details.
void showExperiment(service::Context& ctx, const std::string& experimentId);
// Deletes an experiment.
void deleteExperiment(service::Context& ctx, const std::string& experimentId);

// `experiments run EXPERIMENT-ID` starts a run; `experiments update
// EXPERIMENT-ID DOCUMENT` patches the experiment; any other form prints the
// usage text.
void runExperiments(service::Context& ctx, const service::CommandArgs& args);

}  // namespace repository
