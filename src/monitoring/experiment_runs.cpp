#include "monitoring/experiment_runs.h"

#include <optional>
#include <string>

#include "command_kit/run_state.h"
#include "monitoring/messages.h"
#include "monitoring/stream.h"
#include "monitoring/training_runs.h"
#include "service/credentials.h"
#include "service/documents.h"
#include "service/paths.h"
#include "service/session.h"
#include "util/stop.h"

namespace monitoring {

namespace {

struct Shape {
  std::string_view label;
  int emptyAfter;
  TrainingView trainingView;  // for the training runs of a finished run
};

Shape selectShape(ExperimentView view) {
  switch (view) {
    case ExperimentView::AllLogs:
      return {kStatusMessagesAndMetrics, 2, TrainingView::AllLogs};
    case ExperimentView::Logs:
      return {kStatusMessages, 2, TrainingView::Logs};
    case ExperimentView::Metrics:
      break;
  }
  return {kMetrics, 0, TrainingView::Metrics};
}

StreamFailureTexts composeFailureTexts(const terminal::Ui& ui,
                                       ExperimentView view,
                                       std::string_view experimentId,
                                       std::string_view runId) {
  std::string ids = "experiment id '" + ui.entityName(experimentId) +
                    "' and experiment-run id '" + ui.entityName(runId) + "'";
  switch (view) {
    case ExperimentView::Logs:
      return {"Failed to stream logs for " + ids,
              "Failed to stream logs for " + ids,
              "Failed to stream logs for for " + ids};
    case ExperimentView::AllLogs: {
      std::string text =
          "Failed to stream status messages and metrics for " + ids;
      return {text, text, text};
    }
    case ExperimentView::Metrics:
      break;
  }
  std::string text = "Failed to stream metrics for " + ids;
  return {text, text, text};
}

// A finished run: each of its training runs, one after the other.
void followTrainingRuns(service::Context& ctx, const service::Document& status,
                        ExperimentView view, const Shape& shape) {
  const service::Document* statuses =
      service::find(status, "entity.training_statuses");
  if (!statuses || !statuses->is_array()) return;
  for (const service::Document& training : *statuses) {
    if (!training.is_object()) throw util::Stop(1);
    std::string guid = service::text(training, "training_guid");
    followTrainingRun(ctx, guid, shape.trainingView);
    if (view == ExperimentView::Logs) ctx.ui.say("");
  }
}

}  // namespace

void followExperimentRun(service::Context& ctx, std::string_view experimentId,
                         std::string_view runId, ExperimentView view) {
  auto session = service::Session::open(ctx);
  if (!session) return;

  Shape shape = selectShape(view);
  sayOpeningBanner(ctx.ui, kExperimentStars,
                   "Starting to fetch '" + ctx.ui.entityName(shape.label) +
                       "' for experiment-run-id '" + ctx.ui.entityName(runId) +
                       "'",
                   shape.emptyAfter);

  transport::HttpResponse reply = session->send(service::Request(
      "GET", service::paths::experimentRun(experimentId, runId)));
  if (reply.status == 404) {
    ctx.ui.failed("The experiment-run with ID '" + ctx.ui.entityName(runId) +
                  "' does not exist.");
    return;
  }
  service::Document status = service::decodeReply(ctx, reply.body);
  reply.body = std::string();
  service::object(status, "entity");
  std::string state =
      service::text(status, "entity.experiment_run_status.state");

  if (command_kit::runOutcome(state) != command_kit::Outcome::Going) {
    followTrainingRuns(ctx, status, view, shape);
    return;
  }

  followStream(ctx, session->token(),
               buildExperimentRunStreamUrl(service::baseUrl(ctx.env),
                                           experimentId, runId),
               composeFailureTexts(ctx.ui, view, experimentId, runId),
               [&](const service::Document& message, std::string_view) {
                 handleExperimentMessage(ctx, view, message);
               });
}

}  // namespace monitoring
