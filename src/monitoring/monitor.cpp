// The monitor command and its seven forms.
#include "monitoring/monitor.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "monitoring/experiment_runs.h"
#include "monitoring/metric_view.h"
#include "monitoring/training_runs.h"
#include "util/nearest_word.h"

namespace monitoring {

namespace {

// The training-run forms: "training-runs" ID [logs [last N] | metrics].
bool routeTrainingRun(service::Context& ctx,
                      const std::vector<std::string>& words,
                      MetricView* metricView) {
  const std::string& id = words[1];
  switch (words.size()) {
    case 2:
      followTrainingRun(ctx, id, TrainingView::AllLogs);
      return true;
    case 3:
      if (words[2] == "logs") {
        followTrainingRun(ctx, id, TrainingView::Logs);
        return true;
      }
      if (words[2] == "metrics") {
        followTrainingRun(ctx, id, TrainingView::Metrics, {}, metricView);
        return true;
      }
      return false;
    case 5:
      if (words[2] == "logs" && words[3] == "last") {
        followTrainingRun(ctx, id, TrainingView::LogsByLines, words[4]);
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
                     MetricView* metricView) {
  if (words.size() == 3) {
    followExperimentRun(ctx, words[1], words[2], ExperimentView::AllLogs);
    return true;
  }
  if (words.size() != 4) return false;
  if (words[3] == "logs") {
    followExperimentRun(ctx, words[1], words[2], ExperimentView::Logs);
    return true;
  }
  if (words[3] == "metrics") {
    followExperimentRun(ctx, words[1], words[2], ExperimentView::Metrics,
                        metricView);
    return true;
  }
  return false;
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
  bool routed = false;
  if (words.size() >= 2 && words[0] == "training-runs") {
    routed = routeTrainingRun(ctx, words, metricView.get());
  } else if (words.size() >= 3 && words[0] == "experiments") {
    routed = routeExperiment(ctx, words, metricView.get());
  }
  if (!routed) {
    command_kit::printUsage(ctx.ui, args);
    hintFormWord(ctx.ui, words);
  }
  if (routed && metricView) metricView->finish();
}

}  // namespace monitoring
