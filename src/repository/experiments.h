// Experiment operations used by other commands than the generic verbs.
#pragma once

#include <string>

#include "service/context.h"

namespace repository {

// Creates an experiment from the document text, sent unchanged.
void createExperiment(service::Context& ctx, const std::string& document);
void updateExperiment(service::Context& ctx, const std::string& experimentId,
                      const std::string& document);
void runExperiment(service::Context& ctx, const std::string& experimentId);

}  // namespace repository
