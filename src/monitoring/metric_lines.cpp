/*
 * Turns the metrics records of a live stream into printable text lines, one line per element of a
 * record's `values` list. eachMetric checks the record, gathers each element's fields into a
 * MetricFields, and formats the numbers through formatNumber. The two public builders then write
 * the leading columns, with the training guid for experiment runs, and appendRest adds the
 * remaining columns. A member that is missing or of the wrong kind throws util::Stop(1).
 */
#include "monitoring/metric_lines.h"

#include <cstdio>
#include <optional>

#include "util/stop.h"

namespace monitoring {

namespace {

std::string formatNumber(const char* format, double value) {
  // Calling snprintf with a null buffer only measures the text. A negative size means formatting
  // failed.
  int size = std::snprintf(nullptr, 0, format, value);
  if (size < 0) throw util::Stop(1);
  // One extra byte holds the terminating NUL that snprintf writes. The string is trimmed back to
  // `size` afterwards. For example, "%.16f" with 0.5 gives "0.5000000000000000".
  std::string out(static_cast<std::size_t>(size) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, value);
  out.resize(static_cast<std::size_t>(size));
  return out;
}

double number(const service::Document& doc, const char* key) {
  const service::Document& value = service::at(doc, key);
  if (!value.is_number()) throw util::Stop(1);
  return value.get<double>();
}

struct MetricFields {
  std::string name, value, iteration, timestamp;
  std::optional<std::string> phase;
};

// The fields of every value element of a record, in order.
template <typename Emit>
void eachMetric(const service::Document& record, Emit&& emit) {
  if (!record.is_object()) throw util::Stop(1);
  for (const service::Document& element : service::list(record, "values")) {
    if (!element.is_object()) throw util::Stop(1);
    MetricFields fields;
    fields.name = service::text(element, "name");
    fields.value = formatMetricValue(number(element, "value"));
    // Iteration, phase and timestamp are read from the record once per element. An empty `values`
    // list therefore never reads or checks them.
    fields.iteration = formatIteration(number(record, "iteration"));
    if (service::has(record, "phase")) {
      fields.phase = service::text(record, "phase");
    }
    fields.timestamp = service::text(record, "timestamp");
    emit(fields);
  }
}

// From "value" on: value, iteration after `iterationLead`, phase when
// there is one, timestamp.
void appendRest(std::string& line, const MetricFields& fields,
                const char* iterationLead) {
  line += "      value    ";
  line += fields.value;
  line += iterationLead;
  line += fields.iteration;
  // The separator before "timestamp" is narrower after a phase than without one.
  if (fields.phase) {
    line += "      phase    ";
    line += *fields.phase;
    line += "    timestamp    ";
  } else {
    line += "      timestamp    ";
  }
  line += fields.timestamp;
}

}  // namespace

std::string formatMetricValue(double value) {
  return formatNumber("%.16f", value);
}

std::string formatIteration(double iteration) {
  return formatNumber("%.0f", iteration);
}

std::vector<std::string> trainingMetricLines(const service::Document& record) {
  std::vector<std::string> lines;
  eachMetric(record, [&](const MetricFields& fields) {
    std::string line = "[--METRICS]      name    " + fields.name;
    appendRest(line, fields, "      current_iteration      ");
    lines.push_back(std::move(line));
  });
  return lines;
}

std::vector<std::string> experimentMetricLines(
    const service::Document& record, const service::Document& trainingStatus) {
  std::vector<std::string> lines;
  std::optional<std::string> guid;
  eachMetric(record, [&](const MetricFields& fields) {
    // The guid is read lazily on the first element and reused after that. A record with no values
    // never touches `trainingStatus`.
    if (!guid) guid = service::text(trainingStatus, "training_guid");
    std::string line = "[--METRICS]      training-guid      " + *guid +
                       "      name    " + fields.name;
    // This lead is two spaces narrower than the training-run lead.
    appendRest(line, fields, "      current_iteration    ");
    lines.push_back(std::move(line));
  });
  return lines;
}

}  // namespace monitoring
