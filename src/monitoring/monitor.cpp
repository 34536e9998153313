// The monitor command and its seven forms.
#include "monitoring/monitor.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitoring/experiment_runs.h"
#include "monitoring/metric_view.h"
#include "monitoring/run_end.h"
#include "monitoring/training_runs.h"
#include "util/nearest_word.h"
#include "util/stop.h"

namespace monitoring {

namespace {

// The training-run forms: "training-runs" ID [logs [last N] | metrics].
bool routeTrainingRun(service::Context& ctx,
                      const std::vector<std::string>& words,
                      MetricView* metricView, bool learnEnd) {
  const std::string& id = words[1];
  switch (words.size()) {
    case 2:
      followTrainingRun(ctx, id, TrainingView::AllLogs, {}, nullptr, learnEnd);
      return true;
    case 3:
      if (words[2] == "logs") {
        followTrainingRun(ctx, id, TrainingView::Logs, {}, nullptr, learnEnd);
        return true;
      }
      if (words[2] == "metrics") {
        followTrainingRun(ctx, id, TrainingView::Metrics, {}, metricView,
                          learnEnd);
        return true;
      }
      return false;
    case 5:
      if (words[2] == "logs" && words[3] == "last") {
        followTrainingRun(ctx, id, TrainingView::LogsByLines, words[4], nullptr,
                          learnEnd);
        return true;
      }
      return false;
    default:
      return false;
  }
}

// The experiment forms: "experiments" EXPERIMENT-ID RUN-ID [logs | metrics].
bool routeExperiment(service::Context& ctx,
                     const std::vector<std::string>& words,
                     MetricView* metricView, bool learnEnd) {
  std::optional<ExperimentView> view;
  if (words.size() == 3) {
    view = ExperimentView::AllLogs;
  } else if (words.size() == 4 && words[3] == "logs") {
    view = ExperimentView::Logs;
  } else if (words.size() == 4 && words[3] == "metrics") {
    view = ExperimentView::Metrics;
  }
  if (!view) return false;
  followExperimentRun(ctx, words[1], words[2], *view,
                      *view == ExperimentView::Metrics ? metricView : nullptr,
                      learnEnd);
  return true;
}

// After the usage text, on standard error: the word of the form nearest to
// one that fits none ("monitor training-runs ID log": "Did you mean
// 'logs'?").
void hintFormWord(terminal::Ui& ui, const std::vector<std::string>& words) {
  using Known = std::vector<std::string_view>;
  struct Place {
    std::size_t index;
    Known known;
  };
  std::vector<Place> places{{0, {"training-runs", "experiments"}}};
  if (!words.empty() && words[0] == "training-runs") {
    places.push_back({2, {"logs", "metrics"}});
    places.push_back({3, {"last"}});
  } else if (!words.empty() && words[0] == "experiments") {
    places.push_back({3, {"logs", "metrics"}});
  }
  for (const Place& place : places) {
    if (place.index >= words.size()) continue;
    std::string hint = util::didYouMean(words[place.index], place.known);
    if (!hint.empty()) {
      ui.errorText(hint + "\n");
      return;
    }
  }
}

}  // namespace

void runMonitor(service::Context& ctx, const command_kit::CommandArgs& args) {
  const std::vector<std::string>& words = args.words;
  // Charts, plot and JSON of the metrics forms; none otherwise.
  std::unique_ptr<MetricView> metricView = MetricView::open(ctx, args);
  bool exitStatus = args.isSet(kExitStatusOption);
  bool routed = false;
  if (words.size() >= 2 && words[0] == "training-runs") {
    routed = routeTrainingRun(ctx, words, metricView.get(), exitStatus);
  } else if (words.size() >= 3 && words[0] == "experiments") {
    routed = routeExperiment(ctx, words, metricView.get(), exitStatus);
  }
  if (!routed) {
    command_kit::printUsage(ctx.ui, args);
    hintFormWord(ctx.ui, words);
  }
  if (routed && metricView) metricView->finish();
  // --exit-status: a run that did not complete, or a run not followed at
  // all, ends the command with status 1; the lines above say why.
  terminal::Ui& ui = ctx.ui;
  if (exitStatus &&
      (ui.failureNoted() || ui.failureReported() || ui.usageShown())) {
    throw util::Stop(1, util::kReported);
  }
}

}  // namespace monitoring
