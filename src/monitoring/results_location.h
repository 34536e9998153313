// Where a finished training run's results are stored, as its status
// document names them in `entity.training_results_reference`.
#pragma once

#include <string>

#include "monitoring/object_storage.h"
#include "service/context.h"
#include "service/documents.h"

namespace monitoring {

struct ResultsLocation {
  StorageClient client;
  std::string bucket;
  std::string modelLocation;  // empty when the reference has a `target`

  std::string logKey() const { return modelLocation + "/training-log.txt"; }
  std::string metricsKey() const {
    return modelLocation + "/evaluation-metrics.txt";
  }
};

// Reads the reference. A member missing or of another kind, or an endpoint
// without a full stop, stops the command; a `location` without
// `model_location` says "Model location not found." and stops it.
ResultsLocation readResultsLocation(service::Context& ctx,
                                    const service::Document& status);

}  // namespace monitoring
