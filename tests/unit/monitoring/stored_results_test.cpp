/*
 * Tests how monitor reads a finished training run's stored results from an object store instead of
 * streaming. The status document's training_results_reference supplies the store's connection and
 * its bucket and key prefix. From these the command fetches training-log.txt and
 * evaluation-metrics.txt with signed requests and prints them as log and metric lines. Stored
 * wires a TestContext whose HTTP handler answers the probe, the token, the model and experiment
 * status URLs and every object URL, and records the object URLs in order.
 */
#include <gtest/gtest.h>

#include <map>

#include "fake_platform.h"
#include "monitoring/log_lines.h"
#include "monitoring/monitor.h"
#include "util/stop.h"

namespace {

using testing_support::FakeHttp;
using testing_support::TestContext;

const std::string kStars(71, '*');
// The endpoint host's second dot-separated label, us-south, is the signing region checked in
// LogsWhole.
const std::string kEndpoint = "https://s3.us-south.store.test";
// Object URLs are path-style: endpoint, bucket, key prefix and file name.
const std::string kLogUrl = kEndpoint + "/results/T/training-log.txt";
const std::string kMetricsUrl = kEndpoint + "/results/T/evaluation-metrics.txt";
// The store's refusal body; the command prints it as "Code: Message".
const std::string kNoSuchKey =
    "<Error><Code>NoSuchKey</Code><Message>The specified key does not "
    "exist.</Message></Error>";

// `reference` is spliced in as raw JSON, so callers pass well-formed or deliberately faulty
// objects.
std::string runDocument(const std::string& state,
                        const std::string& reference) {
  return R"({"entity":{"status":{"state":")" + state +
         R"("},"training_results_reference":)" + reference + "}}";
}

// The location's bucket is "results" and its prefix is "T", so keys come out as
// "T/training-log.txt".
std::string locationReference(const std::string& endpoint = kEndpoint) {
  return R"({"connection":{"access_key_id":"AK","secret_access_key":"SK","endpoint_url":")" +
         endpoint +
         R"("},"location":{"bucket":"results","model_location":"T"}})";
}

// A service with finished training runs and an object store.
struct Stored {
  TestContext t;
  // Status documents keyed by model ID; the key "experiment" is used for every experiment status
  // URL.
  std::map<std::string, std::string> runs;  // id -> status document
  // Replies keyed by full object URL; a URL not listed gets a 404 with kNoSuchKey.
  std::map<std::string, FakeHttp::Reply> objects;
  std::vector<std::string> objectRequests;

  Stored() {
    t.withCredentials();
    runs["T"] = runDocument("completed", locationReference());
    // Requests are routed by URL prefix. A model ID not in `runs` gets a 404. An experiment URL
    // uses runs.at("experiment"), which throws if the test never set it. Everything else is
    // treated as an object request and recorded.
    t.http.handler =
        [this](const transport::HttpRequest& r) -> FakeHttp::Reply {
      if (r.url == "https://probe.test") return {200, "ok"};
      if (r.url == "https://ml.test/v3/identity/token")
        return {200, R"({"token":"tok"})"};
      const std::string models = "https://ml.test/v3/models/";
      if (r.url.rfind(models, 0) == 0) {
        auto run = runs.find(r.url.substr(models.size()));
        if (run == runs.end()) return {404, "{}"};
        return {200, run->second};
      }
      if (r.url.rfind("https://ml.test/v3/experiments/", 0) == 0) {
        return {200, runs.at("experiment")};
      }
      objectRequests.push_back(r.url);
      auto object = objects.find(r.url);
      if (object == objects.end()) return {404, kNoSuchKey};
      return object->second;
    };
  }

  void run(std::vector<std::string> words) {
    monitoring::runMonitor(
        t.ctx, testing_support::commandArgs("monitor", std::move(words)));
  }
};

// A 71-star banner, for logs and for metrics alike, for one training run.
std::string banner(const std::string& label, const std::string& id = "T") {
  return kStars + "\nStarting to fetch '" + label + "' for model-id '" + id +
         "'\n" + kStars + "\n";
}

// The closing block printed after a fetch; a failed fetch may print it with an empty message,
// leaving two borders back to back.
std::string closing(const std::string& message) {
  return "\n\n" + kStars + "\n" + message + "\n" + kStars + "\n\n\n";
}

std::string fetched(const std::string& label, const std::string& id = "T") {
  return closing("Successfully fetched '" + label + "' for model-id '" + id +
                 "'");
}

std::string failedText(const std::string& label) {
  return "Failed to fetch '" + label + "' for model-id 'T'";
}

// One stored metrics record. Its etimes give the timestamp and iteration, and grouplabel is
// printed as the phase.
std::string metricsRecord(const std::string& values) {
  return R"({"etimes":{"timestamp":{"value":"ts"},"iteration":{"value":"9"}},"grouplabel":"g","values":)" +
         values + "}";
}

// After the stored results, how the run ended.
const std::string kEnded = "Training run 'T' ended as completed\n";

// The end of every stored metric line here: iteration 9, phase g, timestamp ts.
const std::string kMetricsTail =
    "      current_iteration      9      phase    g    timestamp    ts\n";

TEST(StoredResults, LogsWhole) {
  Stored s;
  // The last line has no newline but is still printed, and "100%" is kept as text.
  s.objects[kLogUrl] = {200, "a\n100%\nlast without feed"};
  s.run({"training-runs", "T", "logs"});
  EXPECT_EQ(s.t.out.str(), banner("status messages") + "\n\n" +
                               "[--LOGS]      a\n[--LOGS]      100%\n"
                               "[--LOGS]      last without feed\n" +
                               fetched("status messages"));
  EXPECT_EQ(s.t.err.str(), kEnded);
  EXPECT_EQ(s.objectRequests, std::vector<std::string>{kLogUrl});

  // The object fetch is the last request. It is signed with the reference's keys and the us-south
  // region, carries no service token header, and does not follow redirects.
  const auto& request = s.t.http.requests.back();
  ASSERT_TRUE(request.sigv4);
  EXPECT_EQ(request.sigv4->region, "us-south");
  EXPECT_EQ(request.sigv4->accessKeyId, "AK");
  EXPECT_EQ(request.sigv4->secretAccessKey, "SK");
  EXPECT_TRUE(request.headers.empty());  // no service token to the storage
  EXPECT_FALSE(request.followRedirects);
}

// What a missing object means for the run, beside the storage's text.
const std::string kLogMissing =
    "The run's stored log is not in the results bucket 'results' (key "
    "'T/training-log.txt'): the run may have ended before writing it.\n";

// With no object, stderr gets the store's text, the missing-object note, the FAILED heading and
// then the run end. The stdout closing block stays empty.
TEST(StoredResults, LogsFailure) {
  Stored s;
  s.run({"training-runs", "T", "logs"});
  EXPECT_EQ(s.t.out.str(), banner("status messages") + "\n\n" + kStars + "\n" +
                               kStars + "\n\n\n");
  EXPECT_EQ(s.t.err.str(), "NoSuchKey: The specified key does not exist.\n" +
                               kLogMissing + "FAILED\n" +
                               failedText("status messages") + "\n\n" + kEnded);
}

TEST(StoredResults, LastLines) {
  Stored s;
  // A trailing newline adds no empty last line, so "last 2" of l1, l2, l3 prints l2 and l3.
  s.objects[kLogUrl] = {200, "l1\nl2\nl3\n"};
  s.run({"training-runs", "T", "logs", "last", "2"});
  EXPECT_EQ(s.t.out.str(), banner("status messages") +
                               "\n\n[--LOGS]      l2\n[--LOGS]      l3\n" +
                               fetched("status messages"));

  // In the "last" form a missing object puts the failure text in the stdout closing block, and
  // stderr has no FAILED heading.
  Stored f;  // the failure message goes to standard output here
  f.run({"training-runs", "T", "logs", "last", "2"});
  EXPECT_EQ(f.t.out.str(),
            banner("status messages") + closing(failedText("status messages")));
  EXPECT_EQ(f.t.err.str(), "NoSuchKey: The specified key does not exist.\n" +
                               kLogMissing + kEnded);
}

TEST(StoredResults, LogArrivingInPartsPrintsTheSameLines) {
  // The parts join to "l1\nl2\n\nl3": four lines, one of them empty. "last 2" gives the empty line
  // and l3, and "last 0" prints every line.
  const FakeHttp::Reply parts{200, "", false, {"l1\nl", "2\n", "\nl3"}};
  const std::string l1 = "[--LOGS]      l1\n", l2 = "[--LOGS]      l2\n",
                    empty = "[--LOGS]      \n", l3 = "[--LOGS]      l3\n";
  struct Case {
    std::vector<std::string> words;
    std::string printed;
  } cases[] = {
      {{"training-runs", "T", "logs"}, l1 + l2 + empty + l3},
      {{"training-runs", "T", "logs", "last", "2"}, empty + l3},
      {{"training-runs", "T", "logs", "last", "0"}, l1 + l2 + empty + l3},
  };
  for (const auto& c : cases) {
    Stored s;
    s.objects[kLogUrl] = parts;
    s.run(c.words);
    EXPECT_EQ(s.t.out.str(), banner("status messages") + "\n\n" + c.printed +
                                 fetched("status messages"))
        << c.words.back();
    EXPECT_EQ(s.t.err.str(), kEnded);
  }
}

TEST(StoredResults, LongLogArrivingInPartsPrintsEveryLine) {
  std::string log, printed;
  // The log grows past 3 * kHeldBack bytes and arrives in 1000-byte parts, so many lines span part
  // boundaries; each must print once.
  for (int i = 0; log.size() <= 3 * monitoring::LogPrinter::kHeldBack; ++i) {
    log += "line " + std::to_string(i) + "\n";
    printed += "[--LOGS]      line " + std::to_string(i) + "\n";
  }
  log += "last";
  FakeHttp::Reply parts;
  for (std::size_t at = 0; at < log.size(); at += 1000) {
    parts.parts.push_back(log.substr(at, 1000));
  }
  Stored s;
  s.objects[kLogUrl] = parts;
  s.run({"training-runs", "T", "logs"});
  EXPECT_EQ(s.t.out.str(), banner("status messages") + "\n\n" + printed +
                               "[--LOGS]      last\n" +
                               fetched("status messages"));
}

TEST(StoredResults, LogCutOffMidwayStaysAFailure) {
  const std::string failedOut = "\n\n" + kStars + "\n" + kStars + "\n\n\n";
  const std::string failedErr =
      "connection reset\nFAILED\n" + failedText("status messages") + "\n\n";

  Stored s;  // cut off early: no fragment of the log is printed
  // The fifth field marks the body as cut off. The whole body stays under kHeldBack bytes, so none
  // of it is printed and the reset is reported as a failure.
  s.objects[kLogUrl] = {200, "", false, {"a\nb", "c\nunfini"}, true};
  s.run({"training-runs", "T", "logs"});
  EXPECT_EQ(s.t.out.str(), banner("status messages") + failedOut);
  EXPECT_EQ(s.t.err.str(), failedErr + kEnded);

  // Cut off once lines were printed: they stay, and so does the failure.
  std::string first, printed;
  // The first part alone exceeds kHeldBack bytes. Lines printed before the cut stay, the rest
  // received ("more", "unfini") is printed too, and the failure is still reported.
  for (int i = 0; first.size() <= monitoring::LogPrinter::kHeldBack; ++i) {
    first += "line " + std::to_string(i) + "\n";
    printed += "[--LOGS]      line " + std::to_string(i) + "\n";
  }
  const FakeHttp::Reply cut{200, "", false, {first, "more\nunfini"}, true};
  Stored l;
  l.objects[kLogUrl] = cut;
  l.run({"training-runs", "T", "logs"});
  EXPECT_EQ(l.t.out.str(), banner("status messages") + "\n\n" + printed +
                               "[--LOGS]      more\n[--LOGS]      unfini\n" +
                               failedOut);
  EXPECT_EQ(l.t.err.str(), failedErr + kEnded);

  // With a cut body, the "last" form prints no lines, puts the failure text in the closing block
  // and writes "connection reset" to stderr without FAILED.
  Stored t;  // the last lines of a part are not the log's: none is printed
  t.objects[kLogUrl] = cut;
  t.run({"training-runs", "T", "logs", "last", "2"});
  EXPECT_EQ(t.t.out.str(),
            banner("status messages") + closing(failedText("status messages")));
  EXPECT_EQ(t.t.err.str(), "connection reset\n" + kEnded);
}

TEST(StoredResults, RefusalTextComesFromTheStartOfItsBody) {
  // The store's error is found in a 404 body even when it is split across parts, and after 100
  // leading spaces. After 70 << 10 = 71,680 spaces it is not found, and "403 Forbidden" is printed
  // instead. Only a 404 adds the missing-object note.
  struct Case {
    FakeHttp::Reply reply;
    std::string error;  // with the note of a missing object (404 only)
  } cases[] = {
      {{404, "", false, {kNoSuchKey.substr(0, 20), kNoSuchKey.substr(20)}},
       "NoSuchKey: The specified key does not exist.\n" + kLogMissing},
      {{403, std::string(100, ' ') + kNoSuchKey},
       "NoSuchKey: The specified key does not exist.\n"},
      {{403, std::string(70 << 10, ' ') + kNoSuchKey}, "403 Forbidden\n"},
  };
  for (const auto& c : cases) {
    Stored s;
    s.objects[kLogUrl] = c.reply;
    s.run({"training-runs", "T", "logs"});
    EXPECT_EQ(s.t.out.str(), banner("status messages") + "\n\n" + kStars +
                                 "\n" + kStars + "\n\n\n");
    EXPECT_EQ(
        s.t.err.str(),
        c.error + "FAILED\n" + failedText("status messages") + "\n\n" + kEnded);
  }
}

// In the full form a failed log fetch does not stop the metrics fetch, and the store's text
// follows the FAILED heading. Only accuracy and learning-rate are printed, with learning-rate
// shown as learning_rate; loss and other are left out.
TEST(StoredResults, AllLogsGoesOnToTheMetricsAfterALogFailure) {
  Stored s;
  s.objects[kMetricsUrl] = {
      200,
      metricsRecord(R"({"loss":{"value":"0.5"},"accuracy":{"value":"0.75"}})") +
          "\n" + metricsRecord(R"({"learning-rate":{"value":"0.01"}})") + "\n" +
          metricsRecord(R"({"other":{"value":"1"}})")};
  s.run({"training-runs", "T"});
  const std::string stars86(86, '*');
  EXPECT_EQ(s.t.out.str(),
            stars86 +
                "\nStarting to fetch 'status messages and metrics' for "
                "model-id 'T'\n" +
                stars86 + "\n\n\n" + banner("status messages") +
                closing(failedText("status messages")) + banner("metrics") +
                "\n\n" + "[--METRICS]      accuracy    0.75" + kMetricsTail +
                "[--METRICS]      learning_rate    0.01" + kMetricsTail +
                fetched("metrics"));
  EXPECT_EQ(s.t.err.str(),
            "FAILED\nNoSuchKey: The specified key does not exist.\n\n" +
                kLogMissing + kEnded);
  EXPECT_EQ(s.objectRequests, (std::vector<std::string>{kLogUrl, kMetricsUrl}));
}

// An empty log is fetched with no lines. A 403 with an empty body is shown as "403 Forbidden" and
// fails the metrics fetch.
TEST(StoredResults, AllLogsMetricsFailure) {
  Stored s;
  s.objects[kLogUrl] = {200, ""};
  s.objects[kMetricsUrl] = {403, ""};
  s.run({"training-runs", "T"});
  const std::string stars86(86, '*');
  EXPECT_EQ(s.t.out.str(), stars86 +
                               "\nStarting to fetch 'status messages and "
                               "metrics' for model-id 'T'\n" +
                               stars86 + "\n\n\n" + banner("status messages") +
                               "\n\n" + fetched("status messages") +
                               banner("metrics") + "\n\n" + kStars + "\n" +
                               kStars + "\n\n\n");
  EXPECT_EQ(s.t.err.str(), "FAILED\n403 Forbidden\n\nFAILED\n" +
                               failedText("metrics") + "\n\n" + kEnded);
}

TEST(StoredResults, MetricsFailure) {
  Stored s;
  // Wraps the handler so that only the metrics URL gets a status-0 reply with its third field set,
  // which prints as "no response".
  s.t.http.handler = [inner =
                          s.t.http.handler](const transport::HttpRequest& r) {
    if (r.url == kMetricsUrl) return FakeHttp::Reply{0, "", true};
    return inner(r);
  };
  s.run({"training-runs", "T", "metrics"});
  EXPECT_EQ(s.t.out.str(),
            banner("metrics") + "\n\n" + closing(failedText("metrics")));
  EXPECT_EQ(s.t.err.str(), "FAILED\nno response\n\n" + kEnded);
}

TEST(StoredResults, BadMetricsLineStopsAfterThePrintedOnes) {
  Stored s;
  s.objects[kMetricsUrl] = {200,
                            metricsRecord(R"({"lr":{"value":"1"}})") + "\n\n"};
  EXPECT_THROW(s.run({"training-runs", "T", "metrics"}), util::Stop);
  EXPECT_NE(s.t.out.str().find("[--METRICS]      lr    1" + kMetricsTail),
            std::string::npos);
}

TEST(StoredResults, TargetBucketKeysKeepTheirLeadingSlash) {
  Stored s;
  s.runs["T"] = runDocument(
      "failed",
      R"({"connection":{"access_key_id":"AK","secret_access_key":"SK","endpoint_url":"store.eu.test:9000"},)"
      R"("target":{"bucket":"tb"},"location":{"bucket":"ignored"}})");
  s.run({"training-runs", "T"});
  EXPECT_EQ(s.objectRequests,
            (std::vector<std::string>{
                "http://store.eu.test:9000/tb//training-log.txt",
                "http://store.eu.test:9000/tb//evaluation-metrics.txt"}));
  EXPECT_EQ(s.t.http.requests.back().sigv4->region, "eu");
}

// The signing region comes from the endpoint's host alone; a host that
// names none (no full stop) signs for the default region.
TEST(StoredResults, RegionOfEveryEndpointForm) {
  // store.lan signs for lan; localhost and [::1] contain no full stop and sign for us-east-1. The
  // service is always s3.
  struct Case {
    std::string endpoint, url, region;
  } cases[] = {
      {"http://store.lan:9000", "http://store.lan:9000/tb//training-log.txt",
       "lan"},
      {"https://localhost:9000", "https://localhost:9000/tb//training-log.txt",
       "us-east-1"},
      {"http://[::1]:9000", "http://[::1]:9000/tb//training-log.txt",
       "us-east-1"},
  };
  for (const auto& c : cases) {
    Stored s;
    s.runs["T"] = runDocument(
        "failed",
        R"({"connection":{"access_key_id":"AK","secret_access_key":"SK","endpoint_url":")" +
            c.endpoint + R"("},"target":{"bucket":"tb"}})");
    s.run({"training-runs", "T", "logs"});
    EXPECT_EQ(s.objectRequests, std::vector<std::string>{c.url}) << c.endpoint;
    ASSERT_TRUE(s.t.http.requests.back().sigv4) << c.endpoint;
    EXPECT_EQ(s.t.http.requests.back().sigv4->region, c.region) << c.endpoint;
    EXPECT_EQ(s.t.http.requests.back().sigv4->service, "s3") << c.endpoint;
  }
}

TEST(StoredResults, ReferenceFaults) {
  const std::string connection =
      R"("connection":{"access_key_id":"AK","secret_access_key":"SK","endpoint_url":"https://s3.r.test"})";
  // Each reference stops with stderr empty and no object request. The faults are: no connection, a
  // target that is not an object, a target without bucket, neither target nor location, a location
  // without bucket, a non-string model_location, an endpoint with no host, and a connection
  // without secret_access_key.
  const std::string references[] = {
      R"({"location":{"bucket":"b","model_location":"m"}})",
      "{" + connection + R"(,"target":"b"})",
      "{" + connection + R"(,"target":{"name":"b"}})",
      "{" + connection + "}",
      "{" + connection + R"(,"location":{"model_location":"m"}})",
      "{" + connection + R"(,"location":{"bucket":"b","model_location":7}})",
      locationReference("https://:9000"),  // names no host
      R"({"connection":{"access_key_id":"AK","endpoint_url":"https://s3.r.test"},"target":{"bucket":"b"}})",
  };
  for (const auto& reference : references) {
    Stored s;
    s.runs["T"] = runDocument("canceled", reference);
    EXPECT_THROW(s.run({"training-runs", "T", "logs"}), util::Stop)
        << reference;
    EXPECT_TRUE(s.objectRequests.empty());
    EXPECT_EQ(s.t.err.str(), "");
  }
  Stored s;
  // A location with a bucket but no model_location stops with "Model location not found." on
  // stderr.
  s.runs["T"] =
      runDocument("error", "{" + connection + R"(,"location":{"bucket":"b"}})");
  EXPECT_THROW(s.run({"training-runs", "T", "logs"}), util::Stop);
  EXPECT_EQ(s.t.err.str(), "FAILED\nModel location not found.\n\n");
  EXPECT_TRUE(s.objectRequests.empty());
}

TEST(FinishedExperimentRun, EachTrainingRunInTurn) {
  // The experiment is completed, so each training_guid is looked up and its stored results are
  // printed in turn, under one experiment banner.
  const std::string twoRuns =
      R"({"entity":{"experiment_run_status":{"state":"completed"},"training_statuses":[{"training_guid":"T"},{"training_guid":"U"}]}})";
  const std::string stars113(113, '*');
  auto experimentBanner = [&](const std::string& label,
                              const std::string& empty) {
    return stars113 + "\nStarting to fetch '" + label +
           "' for experiment-run-id 'R'\n" + stars113 + "\n" + empty;
  };

  Stored s;
  s.runs["experiment"] = twoRuns;
  // U uses the same reference as T, so both fetch the same log object.
  s.runs["U"] = runDocument("completed", locationReference());  // same files
  s.objects[kLogUrl] = {200, "x\n"};
  s.run({"experiments", "E", "R", "logs"});
  std::string one = banner("status messages", "T") + "\n\n[--LOGS]      x\n" +
                    fetched("status messages", "T");
  std::string two = banner("status messages", "U") + "\n\n[--LOGS]      x\n" +
                    fetched("status messages", "U");
  EXPECT_EQ(s.t.out.str(), experimentBanner("status messages", "\n\n") + one +
                               "\n" + two + "\n");

  Stored m;
  m.runs["experiment"] = twoRuns;
  // T's status now gets a 404. That failure is reported, U's results still follow, and then each
  // run's end is written, the experiment's last.
  m.runs.erase("T");  // a run that is gone is reported, and the next follows
  m.runs["U"] = runDocument("completed", locationReference());
  m.objects[kMetricsUrl] = {200, ""};
  m.run({"experiments", "E", "R", "metrics"});
  EXPECT_EQ(m.t.out.str(),
            experimentBanner("metrics", "") + banner("metrics", "T") + "\n\n" +
                banner("metrics", "U") + "\n\n\n\n" + fetched("metrics", "U"));
  EXPECT_EQ(m.t.err.str(),
            "FAILED\nThe training-run with ID 'T' does not exist.\n\n"
            "Training run 'U' ended as completed\n"
            "Experiment run 'R' ended as completed\n");

  // A failed experiment with no training_statuses, a non-array one or an empty one prints only its
  // banner and its ending with the log hint, and opens no stream.
  for (
      const char* doc :
      {R"({"entity":{"experiment_run_status":{"state":"failed"}}})",
       R"({"entity":{"experiment_run_status":{"state":"failed"},"training_statuses":{}}})",
       R"({"entity":{"experiment_run_status":{"state":"failed"},"training_statuses":[]}})"}) {
    Stored e;
    e.runs["experiment"] = doc;
    e.run({"experiments", "E", "R"});
    EXPECT_EQ(e.t.out.str(),
              experimentBanner("status messages and metrics", "\n\n"));
    EXPECT_EQ(e.t.err.str(),
              "Experiment run 'R' ended as failed\nSee its log with 'nb ml "
              "monitor experiments E R logs'.\n");
    EXPECT_TRUE(e.t.websocket.opened.empty());
  }

  Stored bad;
  // The second entry lacks training_guid. The command throws, but only after T's log has been
  // fetched and reported as fetched.
  bad.runs["experiment"] =
      R"({"entity":{"experiment_run_status":{"state":"failed"},"training_statuses":[{"training_guid":"T"},{"guid":"U"}]}})";
  bad.objects[kLogUrl] = {200, ""};
  EXPECT_THROW(bad.run({"experiments", "E", "R", "logs"}), util::Stop);
  EXPECT_NE(bad.t.out.str().find("Successfully fetched"), std::string::npos);
}

}  // namespace
