/*
 * Tests the monitor command against a fake platform. It covers which command-word forms are
 * accepted, the status request made before streaming, the websocket settings, the banner for each
 * form, how the receive loop ends, and how training and experiment messages are printed for each
 * operation. Each case builds a fresh TestContext and scripts the fake HTTP replies and websocket
 * receives. It then calls runMonitor through `run` and checks stdout, stderr, the recorded
 * requests and the opened streams. `runningRun` supplies credentials, a token and a live status,
 * so the command goes on to open the stream.
 */
#include "monitoring/monitor.h"

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "util/stop.h"

namespace {

using testing_support::TestContext;
using transport::WsReceive;
using Kind = transport::WsReceive::Kind;

// Border widths that the expected banners below use: 71 for the model-id logs or metrics forms, 86
// for the model-id logs-and-metrics form, and 113 for every experiment form.
const std::string kStars71(71, '*');
const std::string kStars86(86, '*');
const std::string kStars113(113, '*');

// A scripted receive that delivers `text` as a message with an empty error.
WsReceive message(std::string text) {
  return {Kind::Message, std::move(text), ""};
}
// A scripted receive that fails with `error` as its text and no payload; connectionBroke is not
// set here, so BrokenConnectionIsAFailureAndACut sets it by hand.
WsReceive failure(std::string error) {
  return {Kind::Failed, "", std::move(error)};
}

// Runs `monitor <words...>` with the context's fakes; a util::Stop thrown by the command reaches
// the test unchanged.
void run(TestContext& t, std::vector<std::string> words) {
  monitoring::runMonitor(
      t.ctx, testing_support::commandArgs("monitor", std::move(words)));
}

// The path of the status of the run that `words` name.
std::string statusPath(const std::vector<std::string>& words) {
  // The fake routes match on these paths: words[0] picks the experiment or model form, and
  // words[1] and words[2] are the IDs. Because .at throws on short input, call this only with
  // forms that carry their IDs.
  return words.at(0) == "experiments"
             ? "/v3/experiments/" + words.at(1) + "/runs/" + words.at(2)
             : "/v3/models/" + words.at(1);
}

// Credentials, a token, and the status reply of a running run.
void runningRun(TestContext& t, const std::string& state = "running",
                const std::string& runPath = "/v3/models/T") {
  // The status document carries only entity.status.state, which is what the model form reads.
  // Experiment forms need experiment_run_status, so those tests register their own reply.
  t.withCredentials();
  t.acceptToken();
  t.http.on("GET", runPath, 200,
            R"({"entity":{"status":{"state":")" + state + R"("}}})");
}

// Every one of these forms prints the usage to stdout and sends no request, even though
// credentials exist. The list includes extra words, "log" for "logs", "last" without a count, an
// unknown "first", and "Training-Runs", which shows that the words are matched with case.
TEST(MonitorCommand, OtherFormsPrintTheUsage) {
  const std::vector<std::vector<std::string>> forms = {
      {},
      {"training-runs"},
      {"training-runs", "T", "logs", "first", "5"},
      {"training-runs", "T", "log"},
      {"training-runs", "T", "logs", "last"},
      {"experiments", "E"},
      {"experiments", "E", "R", "status"},
      {"Training-Runs", "T"},
      {"experiments", "E", "R", "logs", "x"},
  };
  for (const auto& words : forms) {
    TestContext t;
    t.withCredentials();
    run(t, words);
    EXPECT_TRUE(t.http.requests.empty());
    std::string out = t.out.str();
    EXPECT_EQ(out.rfind("Incorrect usage.\nNAME:\n", 0), 0u) << out;
    // The usage text is exactly 11 newline-ended lines.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 11);
    EXPECT_NE(
        out.find("   nb ml monitor training-runs TRAINING-RUN-ID logs last "
                 "<number of lines>\n"),
        std::string::npos);
  }
}

// The ID "a/b" goes into both paths percent-encoded as a%2Fb. ML_ENV's port and /prefix carry over
// to the stream, with https turned into wss.
TEST(MonitorCommand, StatusRequestAndStreamAddress) {
  TestContext t;
  runningRun(t, "running", "/v3/models/a%2Fb");
  t.env.set("ML_ENV", "https://ml.test:8443/prefix");
  run(t, {"training-runs", "a/b", "logs", "last", "20"});
  ASSERT_EQ(t.http.requests.size(), 3u);
  // The status request is the third one recorded, after the two requests of the token setup.
  const auto& status = t.http.requests[2];
  EXPECT_EQ(status.method, "GET");
  EXPECT_EQ(status.url, "https://ml.test:8443/prefix/v3/models/a%2Fb");
  // The status request must not carry an ML-Instance-ID header.
  for (const auto& [name, value] : status.headers)
    EXPECT_NE(name, "ML-Instance-ID");

  ASSERT_EQ(t.websocket.opened.size(), 1u);
  const auto& config = t.websocket.opened[0];
  // "logs last 20" turns into the query `?last=20` on the monitor path.
  EXPECT_EQ(config.url,
            "wss://ml.test:8443/prefix/v3/models/a%2Fb/monitor?last=20");
  EXPECT_EQ(config.origin, "http://localhost/");
  EXPECT_EQ(config.subprotocol, "wss");
  // The stream sends only the bearer token that acceptToken issued ("tok").
  EXPECT_EQ(config.headers,
            (transport::Headers{{"Authorization", "Bearer tok"}}));
  // The maximum message size is 32 << 20 = 33,554,432 bytes (32 MiB).
  EXPECT_EQ(config.maxMessage, 32u << 20);
  // The websocket script is empty, so the stream ends at once and stdout holds only the banner.
  EXPECT_EQ(t.out.str(),
            kStars71 +
                "\nStarting to fetch 'status messages' for model-id 'a/b'\n" +
                kStars71 + "\n");
}

// The banner is printed before the status request. Its trailing blank lines differ by form,
// exactly as listed. The 404 reply then yields a "does not exist" error named by kind and ID, and
// no stream is opened.
TEST(MonitorCommand, BannersPerForm) {
  struct Case {
    std::vector<std::string> words;
    std::string banner;
  } cases[] = {
      {{"training-runs", "T"},
       kStars86 +
           "\nStarting to fetch 'status messages and metrics' for model-id "
           "'T'\n" +
           kStars86 + "\n"},
      {{"training-runs", "T", "logs"},
       kStars71 + "\nStarting to fetch 'status messages' for model-id 'T'\n" +
           kStars71 + "\n"},
      {{"training-runs", "T", "metrics"},
       kStars71 + "\nStarting to fetch 'metrics' for model-id 'T'\n" +
           kStars71 + "\n\n\n"},
      {{"experiments", "E", "R"},
       kStars113 +
           "\nStarting to fetch 'status messages and metrics' for "
           "experiment-run-id 'R'\n" +
           kStars113 + "\n\n\n"},
      {{"experiments", "E", "R", "logs"},
       kStars113 +
           "\nStarting to fetch 'status messages' for experiment-run-id 'R'\n" +
           kStars113 + "\n\n\n"},
      {{"experiments", "E", "R", "metrics"},
       kStars113 + "\nStarting to fetch 'metrics' for experiment-run-id 'R'\n" +
           kStars113 + "\n"},
  };
  for (const auto& c : cases) {
    TestContext t;
    t.withCredentials();
    t.acceptToken();
    // 404 is the one status read as "no such run"; StatusDocumentFaultsStop covers the others.
    t.http.on("GET", statusPath(c.words), 404, "{}");
    run(t, c.words);
    EXPECT_EQ(t.out.str(), c.banner);
    std::string kind =
        c.words[0] == "experiments" ? "experiment-run" : "training-run";
    std::string id = c.words[0] == "experiments" ? "R" : "T";
    EXPECT_EQ(t.err.str(), "FAILED\nThe " + kind + " with ID '" + id +
                               "' does not exist.\n\n");
    EXPECT_TRUE(t.websocket.opened.empty());
  }
}

// An empty ML_INSTANCE is reported on stdout before any request and before the banner, and the
// command returns without throwing.
TEST(MonitorCommand, NoTokenNoBanner) {
  TestContext t;
  t.withCredentials();
  t.env.set("ML_INSTANCE", "");
  run(t, {"training-runs", "T"});
  EXPECT_EQ(t.out.str(), "'ML_INSTANCE' is not set\n");
  EXPECT_TRUE(t.http.requests.empty());
}

// A 401 reply, a body that is not JSON, a missing state and a numeric state all throw util::Stop
// and leave stderr empty. A request that gets no response at all also stops, here on the
// experiment form.
TEST(MonitorCommand, StatusDocumentFaultsStop) {
  // every status but 404 is read as the document
  for (auto [status, body] : std::vector<std::pair<long, std::string>>{
           {401, R"({"errors":[{"message":"no"}]})"},
           {200, "not json"},
           {200, R"({"entity":{"status":{}}})"},
           {200, R"({"entity":{"status":{"state":3}}})"}}) {
    TestContext t;
    t.withCredentials();
    t.acceptToken();
    t.http.on("GET", "/v3/models/T", status, body);
    EXPECT_THROW(run(t, {"training-runs", "T"}), util::Stop) << body;
    EXPECT_TRUE(t.err.str().empty());
  }
  TestContext t;
  t.withCredentials();
  t.acceptToken();
  t.http.noResponseTo("GET", "/v3/experiments/E/runs/R");
  EXPECT_THROW(run(t, {"experiments", "E", "R"}), util::Stop);
}

// "Completed" with a capital is not a final state (state names are matched with case), so the run
// is followed live over the stream.
TEST(MonitorCommand, CapitalisedStateIsFollowedLive) {
  TestContext t;
  runningRun(t, "Completed");
  run(t, {"training-runs", "T", "logs"});
  EXPECT_EQ(t.websocket.opened.size(), 1u);
}

// An empty script and a "close 1000 (normal)" failure both end quietly. Any other failure prints
// FAILED with the cause and the stream host, and receives after it are never read.
TEST(ReceiveLoop, Endings) {
  struct Case {
    std::deque<WsReceive> script;
    std::string failed;
  } cases[] = {
      {{message(R"({"status":{"message":"a"}})")}, ""},
      {{message(R"({"status":{"message":"a"}})"),
        failure("websocket: close 1000 (normal)")},
       ""},
      {{message(R"({"status":{"message":"a"}})"), failure("connection reset"),
        message(R"({"status":{"message":"never"}})")},
       "FAILED\nFailed to stream logs for model-id 'T'.\n\nCause: the stream "
       "broke off (connection reset) (wss://ml.test).\n"},
  };
  for (const auto& c : cases) {
    TestContext t;
    runningRun(t);
    t.websocket.script = c.script;
    run(t, {"training-runs", "T", "logs", "last", "3"});
    EXPECT_EQ(t.err.str(), c.failed);
    std::string out = t.out.str();
    // Log lines are "[--LOGS]" followed by six spaces and the status message.
    EXPECT_NE(out.find("[--LOGS]      a\n"), std::string::npos);
    EXPECT_EQ(out.find("never"), std::string::npos);
    // Unlike plain `logs` (see TrainingMessages), the `logs last N` form does not echo the raw
    // JSON.
    EXPECT_EQ(out.find("{"), std::string::npos);  // no raw text for "last"
  }
}

// A connection that ends without the service's close frame: stdout and the
// exit status as for a normal end, one line that names the cut and the
// command that follows the run again, and the run marked cut short.
TEST(ReceiveLoop, CutStreamsSaySoAndHowToFollowAgain) {
  // In a Kind::Cut receive, the error text appears in parentheses in the cut line. The
  // follow-again command repeats the words exactly as given, e.g. "last 7".
  const std::string logLine = R"({"status":{"message":"a"}})";
  const std::string experimentLine =
      R"({"entity":{"training_statuses":[{"message":"a"}]}})";
  struct Case {
    std::vector<std::string> words;
    std::string message, path, command;
  } cases[] = {
      {{"training-runs", "T"},
       logLine,
       "/v3/models/T/monitor",
       "nb ml monitor training-runs T"},
      {{"training-runs", "T", "logs"},
       logLine,
       "/v3/models/T/monitor",
       "nb ml monitor training-runs T logs"},
      {{"training-runs", "T", "logs", "last", "7"},
       logLine,
       "/v3/models/T/monitor",
       "nb ml monitor training-runs T logs last 7"},
      {{"training-runs", "T", "metrics"},
       R"({"status":{}})",
       "/v3/models/T/monitor",
       "nb ml monitor training-runs T metrics"},
      {{"experiments", "E", "R"},
       experimentLine,
       "/v3/experiments/E/runs/R/monitor",
       "nb ml monitor experiments E R"},
      {{"experiments", "E", "R", "logs"},
       experimentLine,
       "/v3/experiments/E/runs/R/monitor",
       "nb ml monitor experiments E R logs"},
      {{"experiments", "E", "R", "metrics"},
       experimentLine,
       "/v3/experiments/E/runs/R/monitor",
       "nb ml monitor experiments E R metrics"},
  };
  // This one document satisfies both the model read (status) and the experiment read
  // (experiment_run_status), so every case can share it.
  const std::string running =
      R"({"entity":{"status":{"state":"running"},)"
      R"("experiment_run_status":{"state":"running"}}})";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    TestContext t;
    t.withCredentials();
    t.acceptToken();
    t.http.on("GET", statusPath(c.words), 200, running);
    t.websocket.script = {
        message(c.message),
        {Kind::Cut, "", "the connection ended without a close frame"},
        message(R"({"status":{"message":"never"}})")};
    run(t, c.words);
    // A cut is reported as a single "error:" line, with no FAILED heading. It names the stream
    // path, the elapsed seconds (0 here) and the command to follow again.
    EXPECT_EQ(t.err.str(), "error: the stream from " + c.path +
                               " was cut after 0 s, before the service "
                               "closed it (the connection ended without a "
                               "close frame); follow the run again with '" +
                               c.command + "'.\n");
    EXPECT_EQ(t.out.str().find("never"), std::string::npos);
    // The Ui records the run as cut short but not as a reported failure.
    EXPECT_TRUE(t.ui.cutShort());
    EXPECT_FALSE(t.ui.failureReported());
  }
}

// A connection that broke (a reset, a message cut off) is a receive failure
// as before, and a cut as well: the failure, the line, then the cause.
TEST(ReceiveLoop, BrokenConnectionIsAFailureAndACut) {
  // Setting connectionBroke on a Failed receive gives both reports in order: the FAILED heading,
  // then the cut line without a parenthesised reason, then the Cause line that carries the error
  // text.
  TestContext t;
  runningRun(t);
  WsReceive broke{Kind::Failed, "", "receiving failed: reset"};
  broke.connectionBroke = true;
  t.websocket.script = {message(R"({"status":{"message":"a"}})"), broke};
  run(t, {"training-runs", "T", "logs"});
  EXPECT_EQ(t.err.str(),
            "FAILED\nFailed to stream logs for model-id 'T'.\n\n"
            "error: the stream from /v3/models/T/monitor was cut after 0 s, "
            "before the service closed it; follow the run again with 'nb ml "
            "monitor training-runs T logs'.\n"
            "Cause: the stream broke off (receiving failed: reset) "
            "(wss://ml.test).\n");
}

// Cases: unset gives a 20 s ping and a 40 s pong timeout, "1" gives 1 s and 5 s, and "30" gives 30
// s and 60 s. No warning is printed for any of them.
TEST(ReceiveLoop, PingIntervalFromTheSetting) {
  using namespace std::chrono_literals;
  struct Case {
    const char* value;  // nullptr: unset
    std::chrono::milliseconds interval, answer;
  } cases[] = {{nullptr, 20s, 40s}, {"1", 1s, 5s}, {"30", 30s, 60s}};
  for (const auto& c : cases) {
    TestContext t;
    runningRun(t);
    if (c.value) t.env.set("ML_STREAM_PING_INTERVAL", c.value);
    run(t, {"training-runs", "T"});
    ASSERT_EQ(t.websocket.opened.size(), 1u);
    EXPECT_EQ(t.websocket.opened[0].pingInterval, c.interval);
    EXPECT_EQ(t.websocket.opened[0].pongTimeout, c.answer);
    EXPECT_EQ(t.err.str(), "");
  }
  // A setting that cannot be used stops the command before the stream is
  // opened.
  TestContext t;
  runningRun(t);
  // "0.5" is not a whole number of seconds, so the command stops before it opens a stream and
  // prints the allowed range of 1 to 3600.
  t.env.set("ML_STREAM_PING_INTERVAL", "0.5");
  EXPECT_TRUE(t.stopsWithOne([&] { run(t, {"training-runs", "T"}); }));
  EXPECT_TRUE(t.websocket.opened.empty());
  EXPECT_EQ(t.err.str(),
            "FAILED\n'ML_STREAM_PING_INTERVAL' must be a whole number of "
            "seconds from 1 to 3600.\n\n");
}

// Each operation has its own wording for each phase. A bad ML_ENV is refused on stdout before any
// request. A failed open throws with the connection text. A receive failure returns normally and
// adds a Cause line.
TEST(ReceiveLoop, FailureMessagesPerOperation) {
  struct Case {
    std::vector<std::string> words;
    std::string configuration, connection, receive;
  } cases[] = {
      {{"training-runs", "T", "logs"},
       "Failed to stream logs for model-id 'T'",
       "Failed to stream logs for model-id 'T'.",
       "Failed to stream logs for model-id 'T'."},
      {{"training-runs", "T"},
       "Failed to stream logs and metrics for model-id 'T'",
       "Failed to stream logs and metrics for model-id 'T'.",
       "Failed to stream logs and metrics for model-id 'T'."},
      {{"training-runs", "T", "metrics"},
       "Failed to fetch metrics for the model-id 'T'",
       "Failed to fetch metrics for the model-id 'T'",
       "Failed to fetch metrics for the model-id 'T'"},
      {{"experiments", "E", "R", "logs"},
       "Failed to stream logs for experiment id 'E' and experiment-run id 'R'",
       "Failed to stream logs for experiment id 'E' and experiment-run id 'R'",
       "Failed to stream logs for for experiment id 'E' and experiment-run id "
       "'R'"},
      {{"experiments", "E", "R"},
       "Failed to stream status messages and metrics for experiment id 'E' and "
       "experiment-run id 'R'",
       "Failed to stream status messages and metrics for experiment id 'E' and "
       "experiment-run id 'R'",
       "Failed to stream status messages and metrics for experiment id 'E' and "
       "experiment-run id 'R'"},
      {{"experiments", "E", "R", "metrics"},
       "Failed to stream metrics for experiment id 'E' and experiment-run id "
       "'R'",
       "Failed to stream metrics for experiment id 'E' and experiment-run id "
       "'R'",
       "Failed to stream metrics for experiment id 'E' and experiment-run id "
       "'R'"},
  };
  const std::string running =
      R"({"entity":{"status":{"state":"running"},)"
      R"("experiment_run_status":{"state":"running"}}})";
  for (const auto& c : cases) {
    auto start = [&](TestContext& t) {
      t.withCredentials();
      t.acceptToken();
      t.http.on("GET", statusPath(c.words), 200, running);
    };
    {  // a base URL the stream address could not be built from is refused
       // with the other settings, before the status request
      TestContext t;
      t.withCredentials();
      // An address without a scheme cannot become a stream address, so it is refused with the
      // other settings before the token or status request.
      t.env.set("ML_ENV", "ml.test");
      EXPECT_THROW(run(t, c.words), util::Stop);
      EXPECT_EQ(t.out.str(),
                "'ML_ENV' is not an http or https address of the form "
                "https://host[:port][/path].\n");
      EXPECT_EQ(t.err.str(), "");
      EXPECT_TRUE(t.http.requests.empty());
      EXPECT_TRUE(t.websocket.opened.empty());
      (void)c.configuration;
    }
    {
      TestContext t;
      start(t);
      // With fail set, opening the stream fails: the command throws and prints no Cause line.
      t.websocket.fail = true;
      EXPECT_THROW(run(t, c.words), util::Stop);
      EXPECT_EQ(t.err.str(), "FAILED\n" + c.connection + "\n\n");
    }
    {
      TestContext t;
      start(t);
      t.websocket.script = {failure("unexpected EOF")};
      // A receive failure does not throw; run returns after printing the failure.
      run(t, c.words);
      EXPECT_EQ(t.err.str(),
                "FAILED\n" + c.receive +
                    "\n\nCause: the stream broke off (unexpected EOF)"
                    " (wss://ml.test).\n");
    }
  }
}

// A message that is not JSON throws util::Stop. The message before it has already been printed,
// and the one after it is never read.
TEST(ReceiveLoop, NonJsonMessageStops) {
  TestContext t;
  runningRun(t);
  t.websocket.script = {message(R"({"status":{"message":"first"}})"),
                        message("hello"),
                        message(R"({"status":{"message":"never"}})")};
  EXPECT_THROW(run(t, {"training-runs", "T"}), util::Stop);
  EXPECT_NE(t.out.str().find("[--LOGS]      first\n"), std::string::npos);
  EXPECT_EQ(t.out.str().find("never"), std::string::npos);
}

TEST(TrainingMessages, PerOperation) {
  const std::string metric =
      R"({"values":[{"name":"acc","value":0.25}],"iteration":3,"phase":"p","timestamp":"t"})";
  // Metric values print with 16 decimals (0.25 as 0.2500000000000000), iteration is shown as
  // current_iteration, and the metric's phase is printed too.
  const std::string metricLine =
      "[--METRICS]      name    acc      value    0.2500000000000000      "
      "current_iteration      3      phase    p    timestamp    t\n";
  // The logs form echoes the raw text before the log line. The last form prints only the log line.
  // The full form adds metric lines, and the metrics form prints only metrics.
  const std::string both =
      R"({"message":"top","status":{"message":"Epoch 1 done 100%","metrics":[)" +
      metric + "]}}";
  struct Case {
    std::string words;  // "" all, "logs", "metrics", "last"
    std::string msg, out, err;
  } cases[] = {
      {"logs", both, both + "\n[--LOGS]      Epoch 1 done 100%\n", ""},
      {"last", both, "[--LOGS]      Epoch 1 done 100%\n", ""},
      {"", both, "[--LOGS]      Epoch 1 done 100%\n" + metricLine, ""},
      {"metrics", both, metricLine, ""},
      // a status without message: no log line even with a top-level message
      {"logs", R"({"message":"top","status":{}})",
       R"({"message":"top","status":{}})"
       "\n",
       ""},
      {"", R"({"message":"top","status":{}})", "", ""},
      // no status: the top-level message; no metrics looked for
      {"", R"({"message":"x","metrics":[1]})", "[--LOGS]      x\n", ""},
      {"metrics", R"({"message":"x"})", "",
       "FAILED\nFailed to fetch metrics for the model-id 'T'\n\n"},
      // metrics of another kind count as none
      {"", R"({"status":{"metrics":{"a":1}}})", "", ""},
  };
  for (const auto& c : cases) {
    TestContext t;
    runningRun(t);
    // Each message is sent twice, so the expected stdout and stderr are the per-message text
    // doubled. This also shows that the metrics failure for a message without status does not end
    // the stream.
    t.websocket.script = {message(c.msg), message(c.msg)};
    std::vector<std::string> words = {"training-runs", "T"};
    if (c.words == "last") {
      // The "last" case runs `logs last 1`.
      words.insert(words.end(), {"logs", "last", "1"});
    } else if (!c.words.empty()) {
      words.push_back(c.words);
    }
    run(t, words);
    std::string banner;
    if (c.words.empty()) {
      banner = kStars86 +
               "\nStarting to fetch 'status messages and metrics' for model-id "
               "'T'\n" +
               kStars86 + "\n";
    } else if (c.words == "metrics") {
      banner = kStars71 + "\nStarting to fetch 'metrics' for model-id 'T'\n" +
               kStars71 + "\n\n\n";
    } else {
      banner = kStars71 +
               "\nStarting to fetch 'status messages' for model-id 'T'\n" +
               kStars71 + "\n";
    }
    // The full form gets the 86-wide banner and the metrics form gets a banner followed by two
    // extra blank lines; every other form gets the plain 71-wide banner.
    EXPECT_EQ(t.out.str(), banner + c.out + c.out) << c.words << " " << c.msg;
    EXPECT_EQ(t.err.str(), c.err + c.err);
  }
}

TEST(TrainingMessages, MistypedMembersStop) {
  // Each message stops the command: a top-level array, a status that is not an object, a
  // non-string message, a non-string top-level message, and a metric value entry without "value".
  for (const char* msg :
       {R"([1])", R"({"status":"x"})", R"({"status":{"message":1}})",
        R"({"message":2})",
        R"({"status":{"metrics":[{"values":[{"name":"n"}]}]}})"}) {
    TestContext t;
    runningRun(t);
    t.websocket.script = {message(msg)};
    EXPECT_THROW(run(t, {"training-runs", "T"}), util::Stop) << msg;
  }
}

TEST(ExperimentMessages, PerOperation) {
  const std::string metric =
      R"({"values":[{"name":"acc","value":1}],"iteration":1,"timestamp":"t"})";
  // Experiment metric lines begin with the entry's training_guid and print 1 as
  // 1.0000000000000000.
  const std::string metricLine =
      "[--METRICS]      training-guid      G1      name    acc      value    "
      "1.0000000000000000      current_iteration    1      timestamp    t\n";
  const std::string msg =
      R"({"entity":{"training_statuses":[{"training_guid":"G1","message":"m1","metrics":[)" +
      metric + R"(]},{"training_guid":"G2"}]}})";
  struct Case {
    std::string view, msg, out;
  } cases[] = {
      {"logs", msg, "[--LOGS]      m1\n"},
      {"metrics", msg, metricLine},
      {"", msg, "[--LOGS]      m1\n" + metricLine},
      {"", R"({"entity":{"training_statuses":{"a":1}}})", ""},
      {"", R"({"entity":{}})", ""},
  };
  for (const auto& c : cases) {
    TestContext t;
    t.withCredentials();
    t.acceptToken();
    t.http.on("GET", "/v3/experiments/E/runs/R", 200,
              R"({"entity":{"experiment_run_status":{"state":"running"}}})");
    t.websocket.script = {message(c.msg)};
    std::vector<std::string> words = {"experiments", "E", "R"};
    if (!c.view.empty()) words.push_back(c.view);
    run(t, words);
    ASSERT_EQ(t.websocket.opened.size(), 1u);
    EXPECT_EQ(t.websocket.opened[0].url,
              "wss://ml.test/v3/experiments/E/runs/R/monitor");
    std::string out = t.out.str();
    std::string banner_end = kStars113 + "\n";
    // Drops everything up to and including the last banner border. Non-metrics forms also leave
    // the banner's extra "\n\n", which substr(2) removes; the experiment metrics banner has none.
    out = out.substr(out.rfind(banner_end) + banner_end.size());
    if (c.view != "metrics") out = out.substr(2);
    EXPECT_EQ(out, c.out) << c.view << " " << c.msg;
  }
}

TEST(ExperimentMessages, MistypedMembersStop) {
  // Each message stops the command: no entity, an array entity, a non-object entry, a non-string
  // message, and metrics as an object. The last case is valid metric data in an entry that lacks
  // training_guid, and it stops too.
  for (
      const char* msg :
      {R"({"x":1})", R"({"entity":[]})",
       R"({"entity":{"training_statuses":[1]}})",
       R"({"entity":{"training_statuses":[{"message":1}]}})",
       R"({"entity":{"training_statuses":[{"metrics":{}}]}})",
       R"({"entity":{"training_statuses":[{"metrics":[{"values":[{"name":"n","value":1}],"iteration":1,"timestamp":"t"}]}]}})"}) {
    TestContext t;
    t.withCredentials();
    t.acceptToken();
    t.http.on("GET", "/v3/experiments/E/runs/R", 200,
              R"({"entity":{"experiment_run_status":{"state":"running"}}})");
    t.websocket.script = {message(msg)};
    EXPECT_THROW(run(t, {"experiments", "E", "R"}), util::Stop) << msg;
  }
}

}  // namespace
