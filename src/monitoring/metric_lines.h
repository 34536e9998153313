// The metric lines of the live streams: one line per value of a metrics
// record, for a training run or for one training run of an experiment run.
#pragma once

#include <string>
#include <vector>

#include "service/documents.h"

namespace monitoring {

// A number as by "%.16f" and as by "%.0f" (halves to even).
std::string formatMetricValue(double value);
std::string formatIteration(double iteration);

// The lines of one metrics record of a training-run stream. The record must
// be an object with a `values` list; each value element needs a text `name`
// and a numeric `value`, and the record a numeric `iteration`, a text
// `timestamp` and, when present, a text `phase`. Anything else stops the
// command. An empty `values` list gives no line and checks nothing more.
std::vector<std::string> trainingMetricLines(const service::Document& record);

// The same for an experiment-run stream, each line naming the training run
// (`training_guid` of `trainingStatus`, read when the first line is built).
std::vector<std::string> experimentMetricLines(
    const service::Document& record, const service::Document& trainingStatus);

}  // namespace monitoring
