// The metrics of the `metrics` forms of monitor as series rather than
// lines: drawn as charts in the terminal (`--chart`, redrawn in place while
// a live stream goes on), written as a picture (`--plot FILE`, .svg or
// .html) and given to scripts (`--output json`). The series are collected
// from the stream's records and the stored metrics file; the drawing is
// the charts subsystem's.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "charts/live_frame.h"
#include "charts/series.h"
#include "command_kit/command_args.h"
#include "service/context.h"
#include "service/documents.h"
#include "util/interrupt_exit.h"

namespace monitoring {

inline constexpr command_kit::Option kChartOption{
    .longName = "chart",
    .shortName = "",
    .kind = command_kit::Option::Kind::NoValue,
    .help =
        "Draw the metrics as charts, one per metric, instead of their "
        "lines"};
inline constexpr command_kit::Option kPlotOption{
    .longName = "plot",
    .shortName = "",
    .kind = command_kit::Option::Kind::Value,
    .help =
        "Write the metrics' charts to FILE, a picture (.svg) or a web "
        "page (.html)"};

inline constexpr command_kit::Option kMetricOption{
    .longName = "metric",
    .shortName = "",
    .kind = command_kit::Option::Kind::Value,
    .help =
        "Show only the metric NAME in --chart, --plot and --output json "
        "(repeat it for several)",
    .repeatable = true};

inline constexpr command_kit::Option kCompareOption{
    .longName = "compare",
    .shortName = "",
    .kind = command_kit::Option::Kind::Value,
    .help =
        "Draw the metrics of the ended training runs ID,ID... beside this "
        "run's: one chart per metric, one series per run",
    .repeatable = true};

// One value of a metric.
struct MetricSample {
  double iteration;
  double value;
  std::string timestamp;
};

// The values of one metric in one phase (none: records without a phase).
struct PhaseSeries {
  std::optional<std::string> phase;
  std::vector<MetricSample> samples;
};

struct NamedMetric {
  std::string name;
  std::vector<PhaseSeries> phases;  // in the order they first came
};

// Everything collected for one training run, metrics in the order their
// names first came.
struct RunMetrics {
  std::string runId;
  std::vector<NamedMetric> metrics;
  // When not empty, the only names kept; the others are only noted.
  std::vector<std::string> only;
  std::vector<std::string> passedOver;

  void add(std::string_view name, const std::optional<std::string>& phase,
           MetricSample sample);
};

// Adds the values of one record of a training-run stream (`values` with
// `name` and `value`, `iteration`, `phase` when present, `timestamp`). A
// member missing or of another kind stops the command, as for its lines.
void collectStreamRecord(RunMetrics& run, const service::Document& record);

// Adds every value of every record of a stored metrics file (one JSON
// record a line): accuracy, lr, loss and learning-rate (as learning_rate)
// and any other member of `values` that holds a value. A record that is not
// a JSON object, or lacks a member its line needs, stops the command.
void collectMetricsFile(RunMetrics& run, std::string_view file);

// The charts of a run: one per metric, one series per phase; `phases` gives
// every phase its style, the same in every chart. Labels are made safe to
// show in a terminal when `forTerminal`.
charts::ChartSet buildChartSet(const RunMetrics& run,
                               std::vector<std::optional<std::string>>& phases,
                               bool forTerminal);

// The charts of runs drawn together: one per metric, one series per run and
// phase, labelled `labels[run]` and the phase.
charts::ChartSet buildComparisonSet(const std::vector<const RunMetrics*>& runs,
                                    const std::vector<std::string>& labels,
                                    bool forTerminal);

// `{"run": ID, "metrics": {NAME: {PHASE: [[iteration, value, timestamp],
// ...]}}}`; values that are not finite numbers are null, and records
// without a phase are under "".
service::Document describeRunMetrics(const RunMetrics& run);

class MetricView {
 public:
  // Nothing when the command line asks for none of the three; the view
  // otherwise. An option on a form that is not a metrics form, or a plot
  // file that ends neither in .svg nor in .html, is reported and stops the
  // command before anything is requested.
  static std::unique_ptr<MetricView> open(service::Context& ctx,
                                          const command_kit::CommandArgs& args);
  ~MetricView();

  // Whether the metric lines are printed as without the view (--plot alone).
  bool showsLines() const { return !chart_ && !json_; }

  // A live stream starts or has ended (the charts of its runs are then
  // printed once, in place of the live ones).
  void streamStarted();
  void streamEnded();
  // The stream is about to wait: a redraw that was held back is due.
  void streamWaiting();
  // The metrics records of a live message for the run.
  void addStreamRecords(std::string_view runId,
                        const service::Document& records);
  // The metrics of one training status of a live experiment-run message,
  // under its `training_guid` (read, as for its lines, when a record has a
  // value).
  void addTrainingStatus(const service::Document& trainingStatus);
  // The training runs given to --compare, in the order given (none
  // without it), and what was read of each.
  const std::vector<std::string>& comparedRuns() const { return compared_; }
  void addComparedRun(std::string_view runId, std::string_view name,
                      std::string_view file);
  // The name of a followed run, for the legend of compared runs.
  void noteRunName(std::string_view runId, std::string_view name);
  // A stored metrics file, read whole: collected, and drawn when charts
  // were asked for.
  void addMetricsFile(std::string_view runId, std::string_view file);

  // After the command's last run: writes the plot and keeps the JSON
  // result. A plot that cannot be written, or that has no metrics to show
  // (none was read), is reported and stops the command.
  void finish();

 private:
  MetricView(service::Context& ctx, bool chart, std::string plotPath, bool json,
             std::vector<std::string> words, std::vector<std::string> only,
             std::vector<std::string> compared);
  // The runs drawn with `runs`: those and every compared run.
  std::vector<std::size_t> withCompared(std::vector<std::size_t> runs) const;
  std::string legendName(const RunMetrics& run, bool forTerminal) const;
  // Stops the command when a metric asked for by name came in no run.
  void checkPickedNames() const;
  RunMetrics& runFor(std::string_view runId);
  std::vector<charts::ChartSet> buildSets(const std::vector<std::size_t>& runs,
                                          bool forTerminal, bool headings);
  // The charts of the runs drawn once and for all, fitted to the screen;
  // none when the runs have no metrics.
  std::vector<std::string> finalLines(const std::vector<std::size_t>& runs);
  void printCharts(const std::vector<std::size_t>& runs);
  void redraw();
  // Takes the live frame off the screen (it is drawn again, below, at the
  // next redraw).
  void endFrame();

  service::Context& ctx_;
  bool chart_;
  std::string plotPath_;
  bool json_;
  std::vector<std::string> words_;     // the monitor form, for titles
  std::vector<std::string> only_;      // the metrics picked by name
  std::vector<std::string> compared_;  // --compare's runs
  std::vector<std::pair<std::string, std::string>> names_;  // id, name
  bool experiment_;
  std::vector<RunMetrics> runs_;
  std::vector<std::optional<std::string>> phases_;  // styles, by order
  std::vector<std::size_t> streamRuns_;             // runs of the live stream
  bool streaming_ = false;
  bool collected_ = false;  // a stream was followed or a file read
  bool dirty_ = false;
  std::chrono::steady_clock::time_point lastDraw_{};
  std::unique_ptr<charts::LiveFrame> frame_;
  std::unique_ptr<util::InterruptExit> interrupt_;
};

}  // namespace monitoring
