#include "monitoring/stored_results.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "monitoring/banner.h"
#include "monitoring/log_lines.h"
#include "monitoring/log_printer.h"
#include "monitoring/metrics_file.h"
#include "monitoring/object_storage.h"
#include "monitoring/results_location.h"
#include "monitoring/text_lines.h"

namespace monitoring {

namespace {

enum class Via { Say, Failed };

struct Fetch {
  service::Context& ctx;
  std::string_view runId;
  const ResultsLocation& location;

  terminal::Ui& ui() { return ctx.ui; }

  std::string text(std::string_view verb, std::string_view label) {
    return modelFetchText(ctx.ui, verb, label, runId);
  }

  void print(Via via, const std::string& message) {
    if (via == Via::Failed) {
      ctx.ui.failed(message);
    } else {
      ctx.ui.say(message);
    }
  }

  // Two empty lines, the message between star lines, two empty lines.
  void closing(Via via, const std::string& message) {
    emptyLines(ctx.ui, 2);
    starLine(ctx.ui, kTrainingStars);
    print(via, message);
    starLine(ctx.ui, kTrainingStars);
    emptyLines(ctx.ui, 2);
  }

  void startBanner(std::string_view label) {
    starLine(ctx.ui, kTrainingStars);
    ctx.ui.say(text("Starting to fetch", label));
    starLine(ctx.ui, kTrainingStars);
  }

  ObjectRead get(const std::string& key) {
    return getObject(ctx, location.client, location.bucket, key);
  }

  ObjectRead streamLog(const ObjectSink& sink) {
    return streamObject(ctx, location.client, location.bucket,
                        location.logKey(), sink);
  }

  // The storage's error, plain or as a FAILED block, and the closing
  // message of a log that could not be fetched.
  void logFailed(const ObjectRead& log, Via closingVia, bool errorAsFailed) {
    if (errorAsFailed) {
      ctx.ui.failed(log.error);
    } else {
      ctx.ui.errorText(log.error + "\n");
    }
    closing(closingVia, text("Failed to fetch", kStatusMessages));
  }

  void succeeded(std::string_view label) {
    closing(Via::Say, text("Successfully fetched", label));
  }
};

// The log printed as it arrives; when the transfer breaks off, the failure
// follows whatever was printed of it.
void wholeLog(Fetch& fetch, Via failureVia, bool errorAsFailed) {
  LogPrinter printer(fetch.ui());
  ObjectRead log = fetch.streamLog(
      [&printer](std::string_view chunk) { printer.add(chunk); });
  if (!log.ok) {
    printer.broken();
    fetch.logFailed(log, failureVia, errorAsFailed);
    return;
  }
  printer.complete();
  fetch.succeeded(kStatusMessages);
}

// Only the last lines are kept while the log arrives, and printed once it
// all has: a log cut short has other last lines, so then none is printed.
void lastOfLog(Fetch& fetch, std::string_view lastCount) {
  std::int64_t count = parseLineCount(lastCount);
  if (count <= 0) {
    wholeLog(fetch, Via::Say, false);
    return;
  }
  LineTail tail(count);
  LineSplitter lines([&tail](std::string_view line) { tail.add(line); });
  ObjectRead log =
      fetch.streamLog([&lines](std::string_view chunk) { lines.feed(chunk); });
  if (!log.ok) {
    fetch.logFailed(log, Via::Say, false);
    return;
  }
  lines.finish();
  emptyLines(fetch.ui(), 2);
  for (const std::string& line : tail.lines()) writeLogLine(fetch.ui(), line);
  fetch.ui().out().flush();
  fetch.succeeded(kStatusMessages);
}

// The metrics file; `failureVia` is how the failure message is printed.
void metrics(Fetch& fetch, Via failureVia, bool withBanner) {
  ObjectRead file = fetch.get(fetch.location.metricsKey());
  if (withBanner) fetch.startBanner(kMetrics);
  if (!file.ok) {
    fetch.ui().failed(file.error);
    fetch.closing(failureVia, fetch.text("Failed to fetch", kMetrics));
    return;
  }
  emptyLines(fetch.ui(), 2);
  printMetricsFile(fetch.ui(), file.body);
  fetch.succeeded(kMetrics);
}

}  // namespace

void printStoredResults(service::Context& ctx, TrainingView view,
                        std::string_view runId, std::string_view lastCount,
                        const service::Document& status) {
  ResultsLocation location = readResultsLocation(ctx, status);
  Fetch fetch{ctx, runId, location};
  switch (view) {
    case TrainingView::Logs:
      wholeLog(fetch, Via::Failed, false);
      break;
    case TrainingView::LogsByLines:
      lastOfLog(fetch, lastCount);
      break;
    case TrainingView::AllLogs:
      emptyLines(ctx.ui, 2);
      fetch.startBanner(kStatusMessages);
      wholeLog(fetch, Via::Say, true);
      metrics(fetch, Via::Failed, true);
      break;
    case TrainingView::Metrics:
      metrics(fetch, Via::Say, false);
      break;
  }
}

}  // namespace monitoring
