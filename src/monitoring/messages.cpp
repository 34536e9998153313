/*
 * Builds and prints the lines of monitoring output: star and empty lines, fetch messages, banners,
 * metric lines formatted from stream records, and the handlers for each training-run and
 * experiment-run stream message. Both metric formatters rely on forEachMetric, which checks the
 * record and each value element and yields formatted fields per element, and on appendMetricRest,
 * which lays out the line from the value on. The handlers choose log and metric lines by view and,
 * given a MetricView, also pass it the records, printing metric lines only when it shows lines.
 */
#include "monitoring/messages.h"

#include <cstdio>
#include <optional>

#include "monitoring/metric_view.h"
#include "terminal/width.h"
#include "util/stop.h"

namespace monitoring {

namespace {

std::string formatNumber(const char* format, double value) {
  // The first snprintf, with a null buffer, only measures; the string gets one extra byte for the
  // terminator snprintf writes, which the resize then drops.
  int size = std::snprintf(nullptr, 0, format, value);
  if (size < 0) throw util::Stop(1, "a number could not be formatted.");
  std::string out(static_cast<std::size_t>(size) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, value);
  out.resize(static_cast<std::size_t>(size));
  return out;
}

// A metric value as by "%.16f".
std::string formatMetricValue(double value) {
  // For 0.5 this gives 0.5000000000000000, sixteen digits after the point.
  return formatNumber("%.16f", value);
}

// An iteration as by "%.0f" (halves to even).
std::string formatIteration(double iteration) {
  // For example 2.5 prints as 2 and 3.5 as 4.
  return formatNumber("%.0f", iteration);
}

double readNumber(const service::Document& doc, const char* key) {
  // A present member that is not a number stops the command, naming the key.
  const service::Document& value = service::at(doc, key);
  if (!value.is_number()) service::stopAtMember(key, "a number", &value);
  return value.get<double>();
}

struct MetricFields {
  std::string name, value, iteration, timestamp;
  std::optional<std::string> phase;
};

// The fields of every value element of a record, in order.
template <typename Emit>
void forEachMetric(const service::Document& record, Emit&& emit) {
  if (!record.is_object()) {
    service::stopAtMember("metrics[]", "an object", &record);
  }
  // An empty values list emits nothing, so the record's iteration, phase and timestamp are then
  // never read or checked.
  for (const service::Document& element : service::list(record, "values")) {
    if (!element.is_object()) {
      service::stopAtMember("values[]", "an object", &element);
    }
    MetricFields fields;
    fields.name = service::text(element, "name");
    fields.value = formatMetricValue(readNumber(element, "value"));
    // Iteration, phase and timestamp come from the record, not the element, so every line of one
    // record repeats them.
    fields.iteration = formatIteration(readNumber(record, "iteration"));
    if (service::has(record, "phase")) {
      fields.phase = service::text(record, "phase");
    }
    fields.timestamp = service::text(record, "timestamp");
    emit(fields);
  }
}

// From "value" on: value, iteration after `iterationLead`, phase when
// there is one, timestamp.
void appendMetricRest(std::string& line, const MetricFields& fields,
                      const char* iterationLead) {
  line += "      value    ";
  line += fields.value;
  line += iterationLead;
  line += fields.iteration;
  // With a phase the line reads "phase    train    timestamp    T"; without one, six blanks
  // instead of four precede "timestamp".
  if (fields.phase) {
    line += "      phase    ";
    line += *fields.phase;
    line += "    timestamp    ";
  } else {
    line += "      timestamp    ";
  }
  line += fields.timestamp;
}

void sayLogLine(service::Context& ctx, const std::string& text) {
  std::string line(kLogLinePrefix);
  line += terminal::visible(text);  // the service's text, escaped
  ctx.ui.say(line);
}

// The log line of a training-run message: `status.message` when there is a
// status, else the top-level `message`.
void sayTrainingLogLine(service::Context& ctx, const service::Document& message,
                        const service::Document* status) {
  // A status object, when present, is used even if it has no message, in which case no log line is
  // printed.
  const service::Document& holder = status ? *status : message;
  if (service::has(holder, "message")) {
    sayLogLine(ctx, service::text(holder, "message"));
  }
}

void sayTrainingMetrics(service::Context& ctx,
                        const service::Document& status) {
  const service::Document* metrics = service::find(status, "metrics");
  // Training metrics that are absent or not a list print nothing, whereas the experiment path
  // stops the command on a non-list.
  if (!metrics || !metrics->is_array()) return;
  for (const service::Document& record : *metrics) {
    for (const std::string& line : formatTrainingMetrics(record)) {
      ctx.ui.say(terminal::visible(line));
    }
  }
}

void sayExperimentLogLine(service::Context& ctx,
                          const service::Document& status) {
  if (!service::has(status, "message")) return;
  sayLogLine(ctx, service::text(status, "message"));
}

void sayExperimentMetrics(service::Context& ctx,
                          const service::Document& status) {
  const service::Document* metrics = service::find(status, "metrics");
  if (!metrics) return;
  if (!metrics->is_array()) service::stopAtMember("metrics", "a list", metrics);
  for (const service::Document& record : *metrics) {
    for (const std::string& line : formatExperimentMetrics(record, status)) {
      ctx.ui.say(terminal::visible(line));
    }
  }
}

}  // namespace

void sayStarLine(terminal::Ui& ui, int count) {
  ui.say(std::string(static_cast<std::size_t>(count), '*'));
}

void sayEmptyLines(terminal::Ui& ui, int count) {
  for (int i = 0; i < count; ++i) ui.say("");
}

std::string formatFetchMessage(const terminal::Ui& ui, std::string_view verb,
                               std::string_view label, std::string_view runId) {
  std::string text(verb);
  text += " '" + ui.entityName(label) + "' for model-id '" +
          ui.entityName(runId) + "'";
  return text;
}

void sayOpeningBanner(terminal::Ui& ui, const Banner& banner,
                      const std::string& message) {
  sayStarLine(ui, banner.stars);
  ui.say(message);
  sayStarLine(ui, banner.stars);
  sayEmptyLines(ui, banner.emptyAfter);
}

std::vector<std::string> formatTrainingMetrics(
    const service::Document& record) {
  std::vector<std::string> lines;
  forEachMetric(record, [&](const MetricFields& fields) {
    // For name loss, value 0.25, iteration 3 and no phase: "[--METRICS]      name    loss
    // value    0.2500000000000000      current_iteration      3      timestamp    T".
    std::string line = "[--METRICS]      name    " + fields.name;
    appendMetricRest(line, fields, "      current_iteration      ");
    lines.push_back(std::move(line));
  });
  return lines;
}

std::vector<std::string> formatExperimentMetrics(
    const service::Document& record, const service::Document& trainingStatus) {
  std::vector<std::string> lines;
  std::optional<std::string> guid;
  forEachMetric(record, [&](const MetricFields& fields) {
    // The guid is read once, at the first value element, so a record with no values never reads
    // training_guid.
    if (!guid) guid = service::text(trainingStatus, "training_guid");
    std::string line = "[--METRICS]      training-guid      " + *guid +
                       "      name    " + fields.name;
    // This lead has four blanks after current_iteration, while the training-run lead has six.
    appendMetricRest(line, fields, "      current_iteration    ");
    lines.push_back(std::move(line));
  });
  return lines;
}

void handleTrainingMessage(service::Context& ctx, TrainingView view,
                           std::string_view runId,
                           const service::Document& message,
                           std::string_view raw, MetricView* metricView) {
  const service::Document* status = service::find(message, "status");
  if (status && !status->is_object()) {
    service::stopAtMember("status", "an object", status);
  }

  switch (view) {
    case TrainingView::Logs:
      // The Logs view echoes the raw message text, escaped, before its log line; LogsByLines
      // prints only the log line.
      ctx.ui.say(terminal::visible(raw));
      sayTrainingLogLine(ctx, message, status);
      break;
    case TrainingView::LogsByLines:
      sayTrainingLogLine(ctx, message, status);
      break;
    case TrainingView::AllLogs:
      sayTrainingLogLine(ctx, message, status);
      if (status) sayTrainingMetrics(ctx, *status);
      break;
    case TrainingView::Metrics:
      if (status) {
        // Without a metric view the lines are always printed; with one, only when showsLines()
        // says so, while the records go to it whenever they form a list.
        if (!metricView || metricView->showsLines()) {
          sayTrainingMetrics(ctx, *status);
        }
        const service::Document* records = service::find(*status, "metrics");
        if (metricView && records && records->is_array()) {
          metricView->addStreamRecords(runId, *records);
        }
      } else {
        ctx.ui.failed("Failed to fetch metrics for the model-id '" +
                      ctx.ui.entityName(runId) + "'");
      }
      break;
  }
}

void handleExperimentMessage(service::Context& ctx, ExperimentView view,
                             const service::Document& message,
                             MetricView* metricView) {
  const service::Document& entity = service::object(message, "entity");
  const service::Document* statuses =
      service::find(entity, "training_statuses");
  if (!statuses || !statuses->is_array()) return;

  for (const service::Document& status : *statuses) {
    if (!status.is_object()) {
      service::stopAtMember("entity.training_statuses[]", "an object", &status);
    }
    // Logs shows only log lines, Metrics only metric data, AllLogs both; the metric view is given
    // each whole training status, not single records.
    if (view != ExperimentView::Metrics) sayExperimentLogLine(ctx, status);
    if (view == ExperimentView::Logs) continue;
    if (!metricView || metricView->showsLines()) {
      sayExperimentMetrics(ctx, status);
    }
    if (metricView) metricView->addTrainingStatus(status);
  }
}

}  // namespace monitoring
