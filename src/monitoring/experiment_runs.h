// Following an experiment run: its status request, then the live stream of
// the experiment run, or each of its training runs in turn once it has
// ended.
#pragma once

#include <string_view>

#include "service/context.h"

namespace monitoring {

class MetricView;

// What an experiment form of monitor shows of the run.
enum class ExperimentView {
  AllLogs,  // status messages and metrics
  Logs,     // status messages
  Metrics,  // metrics
};

// Follows one experiment run as `view` shows it. Fails, and tells how the
// run (and each training run of a finished one) ended, as followTrainingRun
// does. With a metric view, the metrics go to it.
void followExperimentRun(service::Context& ctx, std::string_view experimentId,
                         std::string_view runId, ExperimentView view,
                         MetricView* metricView = nullptr,
                         bool learnEnd = false);

}  // namespace monitoring
