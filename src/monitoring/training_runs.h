// Following a training run: its status request, then the live stream or,
// once the run has ended, its stored results.
#pragma once

#include <string_view>

#include "service/context.h"

namespace monitoring {

class MetricView;

// What a training-run form of monitor shows of the run.
enum class TrainingView {
  AllLogs,      // status messages and metrics
  Logs,         // status messages, each message's text first
  LogsByLines,  // status messages, the last lines of the log
  Metrics,      // metrics
};

// Follows one training run as `view` shows it; `lastCount` is the line
// count typed for LogsByLines, passed on as typed. A refusal (credentials,
// an unknown run, a stored file the store refuses, a stream that breaks off)
// is reported and ends it; a reply that cannot be read or a stream that
// cannot be opened stops the command (util::Stop). With a metric view, the
// metrics go to it rather than into lines. Once the run's state is final,
// one line on standard error says how it ended (tellRunEnd); `learnEnd`
// reads the status again when the stream closed before that.
void followTrainingRun(service::Context& ctx, std::string_view runId,
                       TrainingView view, std::string_view lastCount = {},
                       MetricView* metricView = nullptr, bool learnEnd = false);

}  // namespace monitoring
