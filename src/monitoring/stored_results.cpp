#include "monitoring/stored_results.h"

#include "terminal/output_stream.h"
#include <string>

#include "monitoring/banner.h"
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

  // The log lines of `log`, written in one go.
  void writeLog(std::string_view log) {
    terminal::OutputStream& out = ctx.ui.out();
    forEachLine(log, [&out](std::string_view line) {
      out << kLogLinePrefix << line << '\n';
    });
    out.flush();
  }

  void succeeded(std::string_view label) {
    closing(Via::Say, text("Successfully fetched", label));
  }
};

void wholeLog(Fetch& fetch, Via failureVia, bool errorAsFailed) {
  ObjectRead log = fetch.get(fetch.location.logKey());
  if (!log.ok) {
    if (errorAsFailed) {
      fetch.ui().failed(log.error);
    } else {
      fetch.ui().errorText(log.error + "\n");
    }
    fetch.closing(failureVia, fetch.text("Failed to fetch", kStatusMessages));
    return;
  }
  emptyLines(fetch.ui(), 2);
  fetch.writeLog(log.body);
  fetch.succeeded(kStatusMessages);
}

void lastOfLog(Fetch& fetch, std::string_view lastCount) {
  ObjectRead log = fetch.get(fetch.location.logKey());
  if (!log.ok) {
    fetch.ui().errorText(log.error + "\n");
    fetch.closing(Via::Say, fetch.text("Failed to fetch", kStatusMessages));
    return;
  }
  emptyLines(fetch.ui(), 2);
  fetch.writeLog(lastLines(log.body, parseLineCount(lastCount)));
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
