/*
 * Fetches a finished training run's stored log and evaluation metrics from object storage and
 * prints them in the form the view asks for. readResultsLocation turns the status document into a
 * storage client, a bucket and a key prefix. ResultsFetch bundles these with the context and run
 * id and supplies the banners, closing blocks and failure reports that the printers share.
 * printStoredResults dispatches on TrainingView to the log and metrics printers.
 * fetchStoredMetrics instead returns the raw metrics file for --compare.
 */
#include "monitoring/stored_results.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "monitoring/log_lines.h"
#include "monitoring/messages.h"
#include "monitoring/metric_view.h"
#include "service/failure_cause.h"
#include "terminal/width.h"
#include "transport/object_storage.h"
#include "util/stop.h"

namespace monitoring {

namespace {

// Pairs a `values` member name with the label printed for it; only learning-rate is printed under
// a different spelling.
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

// Where the results are stored, as the status document names them in
// `entity.training_results_reference`.
struct ResultsLocation {
  transport::StorageClient client;
  std::string bucket;
  std::string modelLocation;  // empty when the reference has a `target`

  std::string logKey() const { return modelLocation + "/training-log.txt"; }
  std::string metricsKey() const {
    return modelLocation + "/evaluation-metrics.txt";
  }
};

// Reads the reference. A member missing or of another kind, or an endpoint
// that names no host, stops the command; a `location` without
// `model_location` says "Model location not found." and stops it.
ResultsLocation readResultsLocation(service::Context& ctx,
                                    const service::Document& status) {
  const service::Document& reference =
      service::object(status, "entity.training_results_reference");
  const service::Document& connection =
      service::object(reference, "connection");

  ResultsLocation location;
  location.client.accessKeyId = service::text(connection, "access_key_id");
  location.client.secretAccessKey =
      service::text(connection, "secret_access_key");
  location.client.endpoint = service::text(connection, "endpoint_url");
  // The signing region is read from the endpoint text; when it cannot be read, the stop's message
  // is attributed to the status document through StopIn::Document.
  auto region = transport::readSigningRegion(location.client.endpoint);
  if (!region) {
    throw util::Stop(1,
                     "has an endpoint_url whose signing region cannot be read",
                     util::StopIn::Document);
  }
  location.client.region = *region;

  // A `target` gives only a bucket, so modelLocation stays empty and logKey() yields
  // "/training-log.txt".
  if (service::has(reference, "target")) {
    location.bucket =
        service::text(service::object(reference, "target"), "bucket");
    return location;
  }
  const service::Document& place = service::object(reference, "location");
  location.bucket = service::text(place, "bucket");
  // Checked with has() first so that this case gets its own message before stopping.
  if (!service::has(place, "model_location")) {
    ctx.ui.failed("Model location not found.");
    throw util::Stop(1, util::kReported);
  }
  location.modelLocation = service::text(place, "model_location");
  return location;
}

// Chooses how a closing or failure message is printed: as a plain say, or through ui.failed.
enum class Via { Say, Failed };

// Holds references and a string_view only, so the context, location and run id must outlive it;
// every caller keeps them as locals in the same scope.
struct ResultsFetch {
  service::Context& ctx;
  std::string_view runId;
  const ResultsLocation& location;

  terminal::Ui& ui() { return ctx.ui; }

  std::string formatMessage(std::string_view verb, std::string_view label) {
    return formatFetchMessage(ctx.ui, verb, label, runId);
  }

  void sayVia(Via via, const std::string& message) {
    if (via == Via::Failed) {
      ctx.ui.failed(message);
    } else {
      ctx.ui.say(message);
    }
  }

  // Two empty lines, the message between star lines, two empty lines.
  void sayClosing(Via via, const std::string& message) {
    sayEmptyLines(ctx.ui, 2);
    sayStarLine(ctx.ui, kTrainingStars);
    sayVia(via, message);
    sayStarLine(ctx.ui, kTrainingStars);
    sayEmptyLines(ctx.ui, 2);
  }

  void sayStartBanner(std::string_view label) {
    sayStarLine(ctx.ui, kTrainingStars);
    ctx.ui.say(formatMessage("Starting to fetch", label));
    sayStarLine(ctx.ui, kTrainingStars);
  }

  transport::ObjectRead readObject(const std::string& key) {
    return transport::getObject(ctx.http, location.client, location.bucket,
                                key);
  }

  // When a `restart` is given it goes to streamObject; printLastOfLog uses it to reset its buffers
  // when the transfer starts over.
  transport::ObjectRead streamLog(const transport::ObjectSink& sink,
                                  std::function<bool()> restart = {}) {
    return transport::streamObject(ctx.http, location.client, location.bucket,
                                   location.logKey(), sink, std::move(restart));
  }

  // Beside the storage's own text for an object it does not have: what
  // that means for the run, with the bucket and the key.
  void explainMissing(const transport::ObjectRead& read, bool log) {
    // Only a read that found no object adds this explanation; other failures show the storage's
    // error alone.
    if (!read.missing) return;
    const std::string key = log ? location.logKey() : location.metricsKey();
    ctx.ui.errorText(std::string(log ? "The run's stored log is"
                                     : "The run's stored metrics are") +
                     " not in the results bucket '" + location.bucket +
                     "' (key '" + key +
                     "'): the run may have ended before writing " +
                     (log ? "it" : "them") + ".\n");
  }

  // The storage's error, plain or as a FAILED block, and the closing
  // message of a log that could not be fetched.
  void reportLogFailure(const transport::ObjectRead& log, Via closingVia,
                        bool errorAsFailed) {
    if (errorAsFailed) {
      ctx.ui.failed(log.error);
    } else {
      ctx.ui.errorText(log.error + "\n");
    }
    explainMissing(log, true);
    // The closing block names kStatusMessages, the label the log is fetched under, and the cause
    // is reported after the star lines.
    sayClosing(closingVia, formatMessage("Failed to fetch", kStatusMessages));
    service::reportCause(ctx.ui, log.cause);
  }

  void saySucceeded(std::string_view label) {
    sayClosing(Via::Say, formatMessage("Successfully fetched", label));
  }
};

// The log printed as it arrives; when the transfer breaks off, the failure
// follows whatever was printed of it.
void printWholeLog(ResultsFetch& fetch, Via failureVia, bool errorAsFailed) {
  LogPrinter printer(fetch.ui());
  transport::ObjectRead log = fetch.streamLog(
      [&printer](std::string_view chunk) { printer.add(chunk); });
  // broken() or complete() tells the printer how the transfer ended before any closing text
  // follows the printed log.
  if (!log.ok) {
    printer.broken();
    fetch.reportLogFailure(log, failureVia, errorAsFailed);
    return;
  }
  printer.complete();
  fetch.saySucceeded(kStatusMessages);
}

// Only the last lines are kept while the log arrives, and printed once it
// all has: a log cut short has other last lines, so then none is printed.
void printLastOfLog(ResultsFetch& fetch, std::string_view lastCount) {
  // A count parsed as zero or below falls back to the whole log, with the closing printed plainly
  // and the storage error as plain text.
  std::int64_t count = parseLineCount(lastCount);
  if (count <= 0) {
    printWholeLog(fetch, Via::Say, false);
    return;
  }
  // The tail keeps only the last `count` lines: with count 3 and a log of lines a to e, it ends up
  // holding c, d and e.
  LineTail tail(count);
  auto keep = [&tail](std::string_view line) { tail.add(line); };
  LineSplitter lines(keep);
  // Nothing is printed before the log is complete: it can start over.
  transport::ObjectRead log =
      fetch.streamLog([&lines](std::string_view chunk) { lines.feed(chunk); },
                      [&] {
                        // On a restart both the tail and the splitter are rebuilt, so lines and
                        // any half-read line from the abandoned transfer do not mix with the new
                        // one.
                        tail = LineTail(count);
                        lines = LineSplitter(keep);
                        return true;
                      });
  if (!log.ok) {
    fetch.reportLogFailure(log, Via::Say, false);
    return;
  }
  // Reached only once the whole log has arrived, so the tail holds the log's real last lines.
  lines.finish();
  sayEmptyLines(fetch.ui(), 2);
  for (const std::string& line : tail.lines()) writeLogLine(fetch.ui(), line);
  // The tail lines are flushed before the success block is printed.
  fetch.ui().out().flush();
  fetch.saySucceeded(kStatusMessages);
}

// The metrics file; `failureVia` is how the failure message is printed.
void printMetrics(ResultsFetch& fetch, Via failureVia, bool withBanner,
                  MetricView* metricView = nullptr) {
  // The whole file is read before the banner is printed; the banner appears whatever the outcome.
  transport::ObjectRead file = fetch.readObject(fetch.location.metricsKey());
  if (withBanner) fetch.sayStartBanner(kMetrics);
  if (!file.ok) {
    fetch.ui().failed(file.error);
    fetch.explainMissing(file, false);
    fetch.sayClosing(failureVia,
                     fetch.formatMessage("Failed to fetch", kMetrics));
    service::reportCause(fetch.ui(), file.cause);
    return;
  }
  sayEmptyLines(fetch.ui(), 2);
  // With a metric view, the file goes to the view for its charts or JSON instead of being printed
  // as text lines.
  if (metricView) {
    metricView->addMetricsFile(fetch.runId, file.body);
  } else {
    printMetricsFile(fetch.ui(), file.body);
  }
  fetch.saySucceeded(kMetrics);
}

}  // namespace

std::optional<std::string> formatMetricsFileLine(
    const service::Document& record) {
  // These three are read before the value search, so a record lacking any of them stops the
  // command even when it would print nothing.
  std::string timestamp = service::text(record, "etimes.timestamp.value");
  std::string iteration = service::text(record, "etimes.iteration.value");
  std::string phase = service::text(record, "grouplabel");
  const service::Document& values = service::object(record, "values");

  // The first match in kValueLabels order wins: a `values` holding both loss and accuracy prints
  // accuracy only.
  for (const ValueLabel& entry : kValueLabels) {
    auto found = values.find(entry.member);
    if (found == values.end()) continue;
    if (!found->is_object()) {
      service::stopAtMember("values." + std::string(entry.member), "an object",
                            &*found);
    }
    std::string value = service::text(*found, "value");
    // For example, loss 0.5 at iteration 10, phase train and timestamp T gives "[--METRICS]
    // loss    0.5      current_iteration      10      phase    train    timestamp    T".
    return std::string("[--METRICS]      ") + entry.label + "    " + value +
           "      current_iteration      " + iteration + "      phase    " +
           phase + "    timestamp    " + timestamp;
  }
  return std::nullopt;
}

void printMetricsFile(terminal::Ui& ui, std::string_view file) {
  // Each line is parsed on its own; a bad line stops the command after the earlier lines have
  // already been printed.
  forEachLine(file, [&ui](std::string_view line) {
    service::Document record;
    try {
      record = service::parseJson(line);
    } catch (const std::exception&) {
      throw util::Stop(1, "a line of the stored metrics file is not JSON.");
    }
    if (!record.is_object()) {
      throw util::Stop(1, "a line of the stored metrics file is " +
                              service::kindName(record) + ", not an object.");
    }
    if (auto text = formatMetricsFileLine(record))
      ui.say(terminal::visible(*text));
  });
}

std::string fetchStoredMetrics(service::Context& ctx, std::string_view runId,
                               const service::Document& status) {
  // Unlike printMetrics, this prints no banners and turns any read failure into one FAILED message
  // and a stop, because the caller needs the file's text.
  ResultsLocation location = readResultsLocation(ctx, status);
  ResultsFetch fetch{ctx, runId, location};
  transport::ObjectRead file = fetch.readObject(location.metricsKey());
  if (!file.ok) {
    ctx.ui.failed("The stored metrics of training run '" +
                  ctx.ui.entityName(runId) +
                  "' could not be read: " + file.error);
    service::reportCause(ctx.ui, file.cause);
    throw util::Stop(1, util::kReported);
  }
  // The body is moved out rather than copied.
  return std::move(file.body);
}

void printStoredResults(service::Context& ctx, TrainingView view,
                        std::string_view runId, std::string_view lastCount,
                        const service::Document& status,
                        MetricView* metricView) {
  ResultsLocation location = readResultsLocation(ctx, status);
  ResultsFetch fetch{ctx, runId, location};
  switch (view) {
    case TrainingView::Logs:
      // Logs alone: the storage error is printed as plain text and the closing message goes
      // through ui.failed.
      printWholeLog(fetch, Via::Failed, false);
      break;
    case TrainingView::LogsByLines:
      printLastOfLog(fetch, lastCount);
      break;
    // The log comes first and then the metrics, each with its banner; a log failure, shown as
    // FAILED with a plain closing, does not stop the metrics attempt.
    case TrainingView::AllLogs:
      sayEmptyLines(ctx.ui, 2);
      fetch.sayStartBanner(kStatusMessages);
      printWholeLog(fetch, Via::Say, true);
      printMetrics(fetch, Via::Failed, true);
      break;
    case TrainingView::Metrics:
      // Metrics alone print no start banner and go to the metric view when there is one.
      printMetrics(fetch, Via::Say, false, metricView);
      break;
  }
}

}  // namespace monitoring
