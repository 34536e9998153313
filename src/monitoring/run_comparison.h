// Training runs drawn beside the one monitor follows (`--compare`): their
// stored metrics read once, before the followed run's own.
#pragma once

#include <string>

#include "monitoring/metric_view.h"
#include "service/documents.h"
#include "service/session.h"

namespace monitoring {

// Reads the status and the stored metrics of every run the view compares,
// through the command's session, into the view. A run that does not exist,
// has not ended, or whose metrics cannot be read is reported and stops the
// command.
void readComparedRuns(service::Session& session, MetricView& view);

// The name a run's status document gives it (its model definition's), or
// an empty text.
std::string runDisplayName(const service::Document& status);

}  // namespace monitoring
