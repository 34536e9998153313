/*
 * Follows one experiment run: opens a session, reads the run's status, then either follows each
 * training run of a run that is no longer going or prints the live experiment-run stream. The
 * stream's connection is begun from the session's open callback and is dropped unused on the
 * finished path. The view chooses the banner, the failure texts, the follow-again command and the
 * training view; an optional metric view is told when the stream starts, waits and ends.
 */
#include "monitoring/experiment_runs.h"

#include <memory>
#include <optional>
#include <string>

#include "command_kit/run_state.h"
#include "monitoring/messages.h"
#include "monitoring/metric_view.h"
#include "monitoring/run_end.h"
#include "monitoring/run_status.h"
#include "monitoring/stream.h"
#include "monitoring/training_runs.h"
#include "service/credentials.h"
#include "service/documents.h"
#include "service/paths.h"
#include "service/session.h"
#include "util/stop.h"

namespace monitoring {

namespace {

// Every experiment banner uses the experiment star count; the Metrics view has no empty lines
// after it, while the other two views have two.
Banner experimentBanner(ExperimentView view) {
  switch (view) {
    case ExperimentView::AllLogs:
      return {kExperimentStars, kStatusMessagesAndMetrics, 2};
    case ExperimentView::Logs:
      return {kExperimentStars, kStatusMessages, 2};
    case ExperimentView::Metrics:
      break;
  }
  return {kExperimentStars, kMetrics, 0};
}

// How the training runs of a finished run are shown.
TrainingView trainingViewOf(ExperimentView view) {
  // Each experiment view maps to the training view of the same name; a value outside the three
  // cases falls through to Metrics.
  switch (view) {
    case ExperimentView::AllLogs:
      return TrainingView::AllLogs;
    case ExperimentView::Logs:
      return TrainingView::Logs;
    case ExperimentView::Metrics:
      break;
  }
  return TrainingView::Metrics;
}

// The command that follows the run again as `view` shows it.
std::string followExperimentRunAgain(ExperimentView view,
                                     std::string_view experimentId,
                                     std::string_view runId) {
  // With experiment e1 and run r1, Logs gives the command ending in "experiments e1 r1 logs",
  // Metrics ends in "metrics", and AllLogs has no suffix.
  std::string command = "nb ml monitor experiments " +
                        std::string(experimentId) + " " + std::string(runId);
  switch (view) {
    case ExperimentView::AllLogs:
      return command;
    case ExperimentView::Logs:
      return command + " logs";
    case ExperimentView::Metrics:
      return command + " metrics";
  }
  return command;
}

StreamFailureTexts experimentFailureTexts(const terminal::Ui& ui,
                                          ExperimentView view,
                                          std::string_view experimentId,
                                          std::string_view runId) {
  // In every view the follow-again command is the fourth text, and the first three are failure
  // messages naming both ids.
  std::string again = followExperimentRunAgain(view, experimentId, runId);
  std::string ids = "experiment id '" + ui.entityName(experimentId) +
                    "' and experiment-run id '" + ui.entityName(runId) + "'";
  switch (view) {
    case ExperimentView::Logs:
      return {"Failed to stream logs for " + ids,
              "Failed to stream logs for " + ids,
              "Failed to stream logs for for " + ids, again};
    case ExperimentView::AllLogs: {
      std::string text =
          "Failed to stream status messages and metrics for " + ids;
      return {text, text, text, again};
    }
    case ExperimentView::Metrics:
      break;
  }
  std::string text = "Failed to stream metrics for " + ids;
  return {text, text, text, again};
}

// A finished run: each of its training runs, one after the other.
void followTrainingRuns(service::Context& ctx, const service::Document& status,
                        ExperimentView view, MetricView* metricView,
                        bool learnEnd) {
  const service::Document* statuses =
      service::find(status, "entity.training_statuses");
  // A status with no training_statuses list follows no training run; an entry that is not an
  // object stops the command.
  if (!statuses || !statuses->is_array()) return;
  for (const service::Document& training : *statuses) {
    if (!training.is_object()) {
      service::stopAtMember("entity.training_statuses[]", "an object",
                            &training);
    }
    std::string guid = service::text(training, "training_guid");
    followTrainingRun(ctx, guid, trainingViewOf(view), {}, metricView,
                      learnEnd);
    // In the Logs view an empty line separates one training run's output from the next.
    if (view == ExperimentView::Logs) ctx.ui.say("");
  }
}

}  // namespace

void followExperimentRun(service::Context& ctx, std::string_view experimentId,
                         std::string_view runId, ExperimentView view,
                         MetricView* metricView, bool learnEnd) {
  // The stream's connection is opened once the probe has answered, while
  // the token and status requests are on their way; it is used only if the
  // run is going.
  std::optional<std::string> streamUrl = buildExperimentRunStreamUrl(
      service::baseUrl(ctx.env), experimentId, runId);
  // Set only inside the callback given to Session::open; it owns the pending connection until
  // followStream takes it or it is reset.
  std::unique_ptr<transport::PendingStream> ahead;
  auto session = service::Session::open(
      ctx, [&] { ahead = openStreamAhead(ctx, streamUrl); });
  if (!session) return;

  Banner banner = experimentBanner(view);
  std::string path = service::paths::experimentRun(experimentId, runId);
  std::optional<service::Document> status = readRunStatus(
      *session, banner,
      "Starting to fetch '" + ctx.ui.entityName(banner.label) +
          "' for experiment-run-id '" + ctx.ui.entityName(runId) + "'",
      {path, "experiment-run", runId});
  if (!status) return;
  std::string state =
      service::text(*status, "entity.experiment_run_status.state");
  // The end report is fed through note() with every document seen, the status on the finished path
  // or each stream message on the live one, before it is told or finished.
  RunEnd end{"Experiment run", std::string(runId),
             "nb ml monitor experiments " + std::string(experimentId) + " " +
                 std::string(runId),
             "entity.experiment_run_status"};

  // Any state runOutcome does not class as going takes the finished path: each training run is
  // followed in turn and the end is told at once, with no stream.
  if (command_kit::runOutcome(state) != command_kit::Outcome::Going) {
    ahead.reset();  // no stream: its connection is closed unused
    followTrainingRuns(ctx, *status, view, metricView, learnEnd);
    end.note(*status);
    tellRunEnd(ctx.ui, end);
    return;
  }

  if (metricView) metricView->streamStarted();
  followStream(
      ctx, std::move(ahead), session->token(), streamUrl,
      experimentFailureTexts(ctx.ui, view, experimentId, runId),
      [&](const service::Document& message, std::string_view) {
        handleExperimentMessage(ctx, view, message, metricView);
        end.note(message);
      },
      [metricView] {
        if (metricView) metricView->streamWaiting();
      });
  if (metricView) metricView->streamEnded();
  finishRunEnd(*session, end, path, learnEnd);
}

}  // namespace monitoring
