/*
 * Prints one decoded message of a training run's stream as the chosen view asks: its raw text, its
 * log line, its metric lines, or a failure line. Every text the service sent passes through
 * terminal::visible before it is printed.
 */
#include "monitoring/training_messages.h"

#include <string>

#include "monitoring/metric_lines.h"
#include "terminal/width.h"
#include "util/stop.h"

namespace monitoring {

namespace {

void sayLogLine(service::Context& ctx, const std::string& text) {
  std::string line(kLogLinePrefix);
  line += terminal::visible(text);  // the service's text, escaped
  ctx.ui.say(line);
}

// The log line: `status.message` when there is a status, else the
// top-level `message`.
void printLogLine(service::Context& ctx, const service::Document& message,
                  const service::Document* status) {
  // When a status is present, its message is the only one used, so a status without a message
  // prints no log line even if the top level holds one.
  const service::Document& holder = status ? *status : message;
  if (service::has(holder, "message")) {
    sayLogLine(ctx, service::text(holder, "message"));
  }
}

void printMetrics(service::Context& ctx, const service::Document& status) {
  const service::Document* metrics = service::find(status, "metrics");
  // A missing metrics member, or one that is not an array, prints nothing; each record may give
  // several lines.
  if (!metrics || !metrics->is_array()) return;
  for (const service::Document& record : *metrics) {
    for (const std::string& line : trainingMetricLines(record)) {
      ctx.ui.say(terminal::visible(line));
    }
  }
}

}  // namespace

void handleTrainingMessage(service::Context& ctx, TrainingView view,
                           std::string_view runId,
                           const service::Document& message,
                           std::string_view raw) {
  const service::Document* status = service::find(message, "status");
  // A status that is present but not an object stops the command with exit 1 before anything of
  // the message is printed.
  if (status && !status->is_object()) throw util::Stop(1);

  switch (view) {
    case TrainingView::Logs:
      // The Logs view prints the raw message text first and then its log line.
      ctx.ui.say(terminal::visible(raw));
      printLogLine(ctx, message, status);
      break;
    case TrainingView::LogsByLines:
      printLogLine(ctx, message, status);
      break;
    case TrainingView::AllLogs:
      printLogLine(ctx, message, status);
      if (status) printMetrics(ctx, *status);
      break;
    case TrainingView::Metrics:
      if (status) {
        printMetrics(ctx, *status);
      } else {
        // Without a status, the metrics view reports a failure for this message here instead of
        // throwing.
        ctx.ui.failed("Failed to fetch metrics for the model-id '" +
                      ctx.ui.entityName(runId) + "'");
      }
      break;
  }
}

}  // namespace monitoring
