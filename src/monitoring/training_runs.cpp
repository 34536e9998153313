#include "monitoring/training_runs.h"

#include <optional>
#include <string>

#include "command_kit/run_state.h"
#include "monitoring/messages.h"
#include "monitoring/stored_results.h"
#include "monitoring/stream.h"
#include "service/credentials.h"
#include "service/documents.h"
#include "service/paths.h"
#include "service/session.h"

namespace monitoring {

namespace {

struct Banner {
  int stars;
  std::string_view label;
  int emptyAfter;
};

Banner chooseBanner(TrainingView view) {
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

StreamFailureTexts composeFailureTexts(const terminal::Ui& ui,
                                       TrainingView view,
                                       std::string_view runId) {
  std::string id = ui.entityName(runId);
  switch (view) {
    case TrainingView::AllLogs: {
      std::string text =
          "Failed to stream logs and metrics for model-id '" + id + "'";
      return {text, text + ".", text + "."};
    }
    case TrainingView::Metrics: {
      std::string text =
          "Failed to fetch metrics for the model-id '" + id + "'";
      return {text, text, text};
    }
    case TrainingView::Logs:
    case TrainingView::LogsByLines:
      break;
  }
  std::string text = "Failed to stream logs for model-id '" + id + "'";
  return {text, text + ".", text + "."};
}

}  // namespace

void followTrainingRun(service::Context& ctx, std::string_view runId,
                       TrainingView view, std::string_view lastCount) {
  auto session = service::Session::open(ctx);
  if (!session) return;

  Banner banner = chooseBanner(view);
  sayOpeningBanner(
      ctx.ui, banner.stars,
      formatFetchMessage(ctx.ui, "Starting to fetch", banner.label, runId),
      banner.emptyAfter);

  transport::HttpResponse reply = session->send(
      service::Request("GET", service::paths::trainingRun(runId)));
  if (reply.status == 404) {
    ctx.ui.failed("The training-run with ID '" + ctx.ui.entityName(runId) +
                  "' does not exist.");
    return;
  }
  service::Document status = service::decodeReply(ctx, reply.body);
  reply.body = std::string();
  service::object(status, "entity");
  std::string state = service::text(status, "entity.status.state");

  if (command_kit::runOutcome(state) != command_kit::Outcome::Going) {
    printStoredResults(ctx, view, runId, lastCount, status);
    return;
  }

  std::optional<std::string_view> query;
  if (view == TrainingView::LogsByLines) query = lastCount;
  followStream(
      ctx, session->token(),
      buildTrainingRunStreamUrl(service::baseUrl(ctx.env), runId, query),
      composeFailureTexts(ctx.ui, view, runId),
      [&](const service::Document& message, std::string_view raw) {
        handleTrainingMessage(ctx, view, runId, message, raw);
      });
}

}  // namespace monitoring
