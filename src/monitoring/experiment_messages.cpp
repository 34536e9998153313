/*
 * Prints one experiment-run stream message: for each entry of entity.training_statuses, its log
 * line unless the view is Metrics, then its metric lines unless the view is Logs. An entry that is
 * not an object, or a metrics member that is present but not a list, stops the command with code
 * 1.
 */
#include "monitoring/experiment_messages.h"

#include <string>

#include "monitoring/metric_lines.h"
#include "monitoring/training_view.h"
#include "terminal/width.h"
#include "util/stop.h"

namespace monitoring {

namespace {

void printLogLine(service::Context& ctx, const service::Document& status) {
  if (!service::has(status, "message")) return;
  std::string line(kLogLinePrefix);
  line += terminal::visible(service::text(status, "message"));
  ctx.ui.say(line);
}

void printMetrics(service::Context& ctx, const service::Document& status) {
  const service::Document* metrics = service::find(status, "metrics");
  if (!metrics) return;
  if (!metrics->is_array()) throw util::Stop(1);
  for (const service::Document& record : *metrics) {
    for (const std::string& line : experimentMetricLines(record, status)) {
      ctx.ui.say(terminal::visible(line));
    }
  }
}

}  // namespace

void handleExperimentMessage(service::Context& ctx, ExperimentView view,
                             const service::Document& message) {
  const service::Document& entity = service::object(message, "entity");
  const service::Document* statuses =
      service::find(entity, "training_statuses");
  // A message without a training_statuses member, or with one that is not a list, prints nothing.
  if (!statuses || !statuses->is_array()) return;

  for (const service::Document& status : *statuses) {
    if (!status.is_object()) throw util::Stop(1);
    if (view != ExperimentView::Metrics) printLogLine(ctx, status);
    if (view != ExperimentView::Logs) printMetrics(ctx, status);
  }
}

}  // namespace monitoring
