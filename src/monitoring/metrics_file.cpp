/*
 * Turns each JSON line of a stored metrics file into one printed metric line. printMetricsFile
 * splits the file into lines and parses each one as an object. It hands the object to
 * metricsFileLine, which picks the first value member present in kValueLabels order and formats it
 * with the record's iteration, phase and timestamp. A malformed line throws util::Stop(1) partway
 * through the walk.
 */
#include "monitoring/metrics_file.h"

#include "monitoring/text_lines.h"
#include "terminal/width.h"
#include "util/stop.h"

namespace monitoring {

namespace {

// Pairs a member name of `values` with the label printed for it; only learning-rate is printed
// under a different spelling.
struct ValueLabel {
  const char* member;
  const char* label;
};

// Looked for in this order; the first one present is printed.
constexpr ValueLabel kValueLabels[] = {
    {"accuracy", "accuracy"},
    {"lr", "lr"},
    {"loss", "loss"},
    {"learning-rate", "learning_rate"},
};

}  // namespace

std::optional<std::string> metricsFileLine(const service::Document& record) {
  std::string timestamp = service::text(record, "etimes.timestamp.value");
  std::string iteration = service::text(record, "etimes.iteration.value");
  std::string phase = service::text(record, "grouplabel");
  const service::Document& values = service::object(record, "values");

  for (const ValueLabel& entry : kValueLabels) {
    auto found = values.find(entry.member);
    if (found == values.end()) continue;
    if (!found->is_object()) throw util::Stop(1);
    std::string value = service::text(*found, "value");
    return std::string("[--METRICS]      ") + entry.label + "    " + value +
           "      current_iteration      " + iteration + "      phase    " +
           phase + "    timestamp    " + timestamp;
  }
  return std::nullopt;
}

void printMetricsFile(terminal::Ui& ui, std::string_view file) {
  forEachLine(file, [&ui](std::string_view line) {
    service::Document record;
    try {
      record = service::parseJson(line);
    } catch (const std::exception&) {
      throw util::Stop(1);
    }
    if (!record.is_object()) throw util::Stop(1);
    if (auto text = metricsFileLine(record)) ui.say(terminal::visible(*text));
  });
}

}  // namespace monitoring
