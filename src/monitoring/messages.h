// The lines monitoring prints: the banners and fetch messages that frame
// its output, the metric lines of the live streams, and the printing of
// each message a live training-run or experiment-run stream delivers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "monitoring/experiment_runs.h"
#include "monitoring/training_runs.h"
#include "service/context.h"
#include "service/documents.h"
#include "terminal/ui.h"

namespace monitoring {

class MetricView;

// "[--LOGS]" and six blanks, the prefix of every log line.
inline constexpr std::string_view kLogLinePrefix = "[--LOGS]      ";

// Star lines of the banners.
inline constexpr int kTrainingAllStars = 86;
inline constexpr int kTrainingStars = 71;
inline constexpr int kExperimentStars = 113;

// Labels of what is fetched.
inline constexpr std::string_view kStatusMessages = "status messages";
inline constexpr std::string_view kMetrics = "metrics";
inline constexpr std::string_view kStatusMessagesAndMetrics =
    "status messages and metrics";

// Says a line of `count` stars.
void sayStarLine(terminal::Ui& ui, int count);
// Says `count` empty lines.
void sayEmptyLines(terminal::Ui& ui, int count);

// "<verb> '<label>' for model-id '<id>'" with label and id highlighted;
// verb is "Starting to fetch", "Successfully fetched" or "Failed to fetch".
std::string formatFetchMessage(const terminal::Ui& ui, std::string_view verb,
                               std::string_view label, std::string_view runId);

// The banner that opens what monitor follows: a star line of `stars`, the
// start message naming `label`, a star line, `emptyAfter` empty lines.
struct Banner {
  int stars;
  std::string_view label;
  int emptyAfter;
};

// Says the banner with its start message.
void sayOpeningBanner(terminal::Ui& ui, const Banner& banner,
                      const std::string& message);

// Formats the lines of one metrics record of a training-run stream, one per
// value. The record must be an object with a `values` list; each value
// element needs a text `name` and a numeric `value`, and the record a
// numeric `iteration`, a text `timestamp` and, when present, a text
// `phase`. Anything else stops the command. An empty `values` list gives no
// line and checks nothing more.
std::vector<std::string> formatTrainingMetrics(const service::Document& record);

// The same for an experiment-run stream, each line naming the training run
// (`training_guid` of `trainingStatus`, read when the first line is built).
std::vector<std::string> formatExperimentMetrics(
    const service::Document& record, const service::Document& trainingStatus);

// Prints one decoded message of a training-run stream (`raw` is its text as
// received). A member of another kind than the stream gives stops the
// command. With a metric view, the metrics also go to it, and their lines
// are printed only when it shows them.
void handleTrainingMessage(service::Context& ctx, TrainingView view,
                           std::string_view runId,
                           const service::Document& message,
                           std::string_view raw,
                           MetricView* metricView = nullptr);

// Prints the log and metric lines of every training status of a message of
// an experiment-run stream. A member of another kind than the stream gives
// stops the command.
void handleExperimentMessage(service::Context& ctx, ExperimentView view,
                             const service::Document& message,
                             MetricView* metricView = nullptr);

}  // namespace monitoring
