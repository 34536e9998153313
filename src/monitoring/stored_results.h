// The stored results of a finished training run: where its status document
// says they are kept, its log and evaluation metrics read from object
// storage, printed in the operation's frame.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "monitoring/training_runs.h"
#include "service/context.h"
#include "service/documents.h"
#include "terminal/ui.h"

namespace monitoring {

// Formats the line of one record of the metrics file: the first of
// accuracy, lr, loss and learning-rate that the record's `values` holds;
// nothing when it holds none of them. A record lacking a member it needs,
// or holding one of another kind, stops the command.
std::optional<std::string> formatMetricsFileLine(
    const service::Document& record);

// Prints the line of every record of the metrics file (one JSON record per
// line). A line that is not a JSON object stops the command; the lines
// printed before stay printed.
void printMetricsFile(terminal::Ui& ui, std::string_view file);

// The stored metrics file of a finished run, read quietly (for a run
// compared with the one followed). A read the storage refuses is reported
// and stops the command, as a location that cannot be read does.
std::string fetchStoredMetrics(service::Context& ctx, std::string_view runId,
                               const service::Document& status);

// Prints what `view` shows of the run's stored files; `lastCount` is the
// line count typed for LogsByLines. `status` is the run's status document.
// A read the storage refuses or that breaks off is reported and ends it; a
// location that cannot be read (a member missing or of another kind, an
// endpoint that names no host, no model location) stops the command.
// With a metric view, the metrics file goes to it.
void printStoredResults(service::Context& ctx, TrainingView view,
                        std::string_view runId, std::string_view lastCount,
                        const service::Document& status,
                        MetricView* metricView = nullptr);

}  // namespace monitoring
