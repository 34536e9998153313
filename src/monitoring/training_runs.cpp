/*
 * Follows one training run from its status to its end. It first builds the stream URL and opens a
 * session whose callback opens the stream connection ahead of time. It then reads the run's status
 * and branches: a run that is no longer going has its stored results printed, and a going run is
 * followed message by message on the live stream. trainingBanner and trainingFailureTexts choose
 * the wording from the view, and each failure text carries the command that follows the run again.
 * A RunEnd collects the final state from the status document or from the stream messages, and that
 * state is told once at the end.
 */
#include "monitoring/training_runs.h"

#include <memory>
#include <optional>
#include <string>

#include "command_kit/run_state.h"
#include "monitoring/messages.h"
#include "monitoring/metric_view.h"
#include "monitoring/run_comparison.h"
#include "monitoring/run_end.h"
#include "monitoring/run_status.h"
#include "monitoring/stored_results.h"
#include "monitoring/stream.h"
#include "service/credentials.h"
#include "service/documents.h"
#include "service/paths.h"
#include "service/session.h"

namespace monitoring {

namespace {

// Metrics is the only view whose banner has 2 as its third field. The return after the switch
// covers a value outside the enum.
Banner trainingBanner(TrainingView view) {
  switch (view) {
    case TrainingView::AllLogs:
      return {kTrainingAllStars, kStatusMessagesAndMetrics, 0};
    case TrainingView::Logs:
    case TrainingView::LogsByLines:
      return {kTrainingStars, kStatusMessages, 0};
    case TrainingView::Metrics:
      return {kTrainingStars, kMetrics, 2};
  }
  return {kTrainingStars, kStatusMessages, 0};
}

// The command that follows the run again as `view` shows it.
std::string followTrainingRunAgain(TrainingView view, std::string_view runId,
                                   std::string_view lastCount) {
  // For example, run "r1" with LogsByLines and lastCount "50" gives "nb ml monitor training-runs
  // r1 logs last 50".
  std::string command = "nb ml monitor training-runs " + std::string(runId);
  switch (view) {
    case TrainingView::AllLogs:
      return command;
    case TrainingView::Logs:
      return command + " logs";
    case TrainingView::LogsByLines:
      return command + " logs last " + std::string(lastCount);
    case TrainingView::Metrics:
      return command + " metrics";
  }
  return command;
}

// The run id goes through entityName before it is quoted. The log views add a final period to the
// second and third texts, while Metrics uses the same text for all three. The last element is
// always the follow-again command.
StreamFailureTexts trainingFailureTexts(const terminal::Ui& ui,
                                        TrainingView view,
                                        std::string_view runId,
                                        std::string_view lastCount) {
  std::string again = followTrainingRunAgain(view, runId, lastCount);
  std::string id = ui.entityName(runId);
  switch (view) {
    case TrainingView::AllLogs: {
      std::string text =
          "Failed to stream logs and metrics for model-id '" + id + "'";
      return {text, text + ".", text + ".", again};
    }
    case TrainingView::Metrics: {
      std::string text =
          "Failed to fetch metrics for the model-id '" + id + "'";
      return {text, text, text, again};
    }
    case TrainingView::Logs:
    case TrainingView::LogsByLines:
      break;
  }
  std::string text = "Failed to stream logs for model-id '" + id + "'";
  return {text, text + ".", text + ".", again};
}

}  // namespace

void followTrainingRun(service::Context& ctx, std::string_view runId,
                       TrainingView view, std::string_view lastCount,
                       MetricView* metricView, bool learnEnd) {
  // The stream's connection is opened once the probe has answered, while
  // the token and status requests are on their way; it is used only if the
  // run is going.
  std::optional<std::string_view> query;
  // Only LogsByLines puts the typed count into the stream URL; every other view builds the URL
  // without a query.
  if (view == TrainingView::LogsByLines) query = lastCount;
  std::optional<std::string> streamUrl =
      buildTrainingRunStreamUrl(service::baseUrl(ctx.env), runId, query);
  std::unique_ptr<transport::PendingStream> ahead;
  // The callback fills `ahead`, which is captured by reference. If the session cannot be opened,
  // the function returns and any pending stream in `ahead` is destroyed with it.
  auto session = service::Session::open(
      ctx, [&] { ahead = openStreamAhead(ctx, streamUrl); });
  if (!session) return;

  Banner banner = trainingBanner(view);
  std::string path = service::paths::trainingRun(runId);
  std::optional<service::Document> status = readRunStatus(
      *session, banner,
      formatFetchMessage(ctx.ui, "Starting to fetch", banner.label, runId),
      {path, "training-run", runId});
  if (!status) return;
  // The state is read here because runOutcome decides below between stored results and the live
  // stream.
  std::string state = service::text(*status, "entity.status.state");
  // The metric view learns the run's display name and the compared runs before anything is
  // printed.
  if (metricView) {
    metricView->noteRunName(runId, runDisplayName(*status));
    readComparedRuns(*session, *metricView);
  }
  RunEnd end{"Training run", std::string(runId),
             "nb ml monitor training-runs " + std::string(runId),
             "entity.status"};

  // Any outcome other than Going counts as ended. Its stored results are printed, and the status
  // document alone gives the end line.
  if (command_kit::runOutcome(state) != command_kit::Outcome::Going) {
    ahead.reset();  // no stream: its connection is closed unused
    printStoredResults(ctx, view, runId, lastCount, *status, metricView);
    end.note(*status);
    tellRunEnd(ctx.ui, end);
    return;
  }

  // streamStarted, streamWaiting and streamEnded bracket the stream for the metric view.
  if (metricView) metricView->streamStarted();
  followStream(
      ctx, std::move(ahead), session->token(), streamUrl,
      trainingFailureTexts(ctx.ui, view, runId, lastCount),
      [&](const service::Document& message, std::string_view raw) {
        // Each message is printed first and is then offered to the RunEnd through its "status"
        // member.
        handleTrainingMessage(ctx, view, runId, message, raw, metricView);
        end.note(message, "status");
      },
      [metricView] {
        // This callback captures the metric view pointer by value, so it does not depend on the
        // enclosing frame's variables.
        if (metricView) metricView->streamWaiting();
      });
  if (metricView) metricView->streamEnded();
  // The run's path is passed so that, with learnEnd set, the status can be read again.
  finishRunEnd(*session, end, path, learnEnd);
}

}  // namespace monitoring
