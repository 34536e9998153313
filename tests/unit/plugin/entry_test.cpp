// Every failing run says why. Each command form runs through the process
// entry against replies of every odd shape (every request but the probe and
// the token gets the same reply): a run that ends with a non-zero status or
// prints "FAILED" writes a line on standard error that explains it, and
// never needs the entry's last net ("the command failed"); output lost on
// the way out is reported once.
#include "plugin/entry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fake_platform.h"
#include "service/context.h"
#include "service/documents.h"
#include "service/error_report.h"
#include "temp_dir.h"
#include "terminal/output_stream.h"
#include "util/stop.h"

namespace {

using testing_support::FakeClock;
using testing_support::FakeConnector;
using testing_support::FakeHttp;

const char* const kManifest = R"(model_definition:
  name: mnist
  framework: {name: tensorflow, version: "1.5"}
  execution: {command: python3 train.py}
training_data_reference:
  name: data
  connection: {endpoint_url: "https://s3.test", access_key_id: k, secret_access_key: s}
  source: {bucket: in}
  type: s3
training_results_reference:
  connection: {endpoint_url: "https://s3.test", access_key_id: k, secret_access_key: s}
  target: {bucket: out}
  type: s3
)";

struct Reply {
  long status;
  std::string body;
};

// The replies every service request gets in turn.
const Reply kReplies[] = {
    {200, "not json"},
    {200, ""},
    {200, "[]"},
    {200, "{}"},
    {200, R"({"resources":[{}]})"},
    {200, R"({"resources":5})"},
    {200, R"({"metadata":{},"entity":{}})"},
    {200, R"({"metadata":{"guid":"g"},"entity":{"status":5}})"},
    {201, "{}"},
    {202, "not json"},
    {400, R"({"errors":[]})"},
    {400, R"({"errors":[{}]})"},
    {404, R"({"description":""})"},
    {500, "not json"},
};

// Command forms, the files named relative to the run's directory.
const std::vector<std::vector<std::string>> kCommands = {
    {"list", "training-runs"},
    {"list", "models"},
    {"list", "deployments"},
    {"list", "training-definitions"},
    {"list", "experiments"},
    {"list", "libraries"},
    {"list", "runtimes"},
    {"list", "frameworks"},
    {"list", "experiment-runs", "e1"},
    {"list", "training-runs", "-o", "json"},
    {"show", "training-runs", "t1"},
    {"show", "models", "m1"},
    {"show", "deployments", "m1", "d1"},
    {"show", "training-definitions", "td1"},
    {"show", "experiments", "e1"},
    {"show", "libraries", "l1"},
    {"show", "runtimes", "r1"},
    {"show", "models", "m1", "-o", "json"},
    {"delete", "models", "m1"},
    {"cancel", "training-runs", "t1"},
    {"train", "a.zip", "m.yml"},
    {"train", "a.zip", "m.yml", "--wait"},
    {"store", "a.zip", "d.yml"},
    {"store", "training-runs", "t1"},
    {"deploy", "m1", "name"},
    {"deploy", "m1", "name", "--wait"},
    {"score", "s.json"},
    {"models", "download", "m1"},
    {"libraries", "download", "l1"},
    {"runtimes", "download", "r1"},
    {"monitor", "training-runs", "t1"},
    {"monitor", "training-runs", "t1", "metrics"},
    {"monitor", "experiments", "e1", "r1"},
};

struct RunOutcome {
  int status = 0;
  std::string out, err;
};

RunOutcome runCommand(const std::vector<std::string>& words,
                      const Reply& reply) {
  terminal::StringOutputStream out, err;
  util::MapEnvironment env;
  env.set("ML_ENV", "https://ml.test");
  env.set("ML_USERNAME", "user");
  env.set("ML_PASSWORD", "secret");
  env.set("ML_INSTANCE", "inst");
  env.set("ML_PROBE_URL", "https://probe.test");
  env.set("ML_MAX_ATTEMPTS", "1");
  FakeHttp http;
  http.handler = [&](const transport::HttpRequest& request) {
    if (request.url.find("probe.test") != std::string::npos) {
      return FakeHttp::Reply{200, "ok"};
    }
    if (request.url.find("/identity/token") != std::string::npos) {
      return FakeHttp::Reply{200, R"({"token":"tok"})"};
    }
    return FakeHttp::Reply{reply.status, reply.body};
  };
  FakeConnector websocket;
  FakeClock clock;
  plugin::Process process{out, err, env, false, false, http, websocket, clock};
  RunOutcome run;
  run.status = plugin::startWithArgs(words, process);
  run.out = out.str();
  run.err = err.str();
  return run;
}

// Runs in a scratch directory holding the files the commands name, so that
// downloads land there.
class InScratch {
 public:
  InScratch() {
    std::ofstream(dir_.file("a.zip")) << "PK\x03\x04 archive";
    std::ofstream(dir_.file("m.yml")) << kManifest;
    std::ofstream(dir_.file("d.yml"))
        << "name: model\nframework:\n  name: tensorflow\n  version: '1.5'\n";
    std::ofstream(dir_.file("s.json"))
        << R"({"modelId":"m1","deploymentId":"d1","payload":{}})";
    char here[4096];
    if (::getcwd(here, sizeof here)) previous_ = here;
    if (::chdir(dir_.path().c_str()) != 0) throw std::runtime_error("chdir");
  }
  ~InScratch() {
    if (!previous_.empty() && ::chdir(previous_.c_str()) != 0) {
      ADD_FAILURE() << "could not go back to " << previous_;
    }
  }

 private:
  scratch::TempDir dir_;
  std::string previous_;
};

TEST(FailureLines, EveryFailingRunSaysWhy) {
  InScratch scratch;
  int failures = 0;
  for (const auto& words : kCommands) {
    for (const auto& reply : kReplies) {
      RunOutcome run = runCommand(words, reply);
      std::string label;
      for (const auto& word : words) label += word + " ";
      label += "<- " + std::to_string(reply.status) + " " + reply.body;
      bool failed =
          run.status != 0 || run.err.find("FAILED") != std::string::npos;
      if (!failed) continue;
      ++failures;
      EXPECT_EQ(run.err.find("the command failed"), std::string::npos)
          << label << "\n"
          << run.err;
    }
  }
  // The replies do make the commands fail.
  EXPECT_GT(failures, 200);
}

TEST(FailureLines, RequestsAreNamedWithoutHostOrQuery) {
  struct Case {
    std::string method, url, name;
  } cases[] = {
      {"GET", "https://ml.test/v3/models?limit=5", "GET /v3/models"},
      {"PUT", "https://ml.test:8443/base/v3/x#frag", "PUT /base/v3/x"},
      {"GET", "https://ml.test", "GET /"},
      {"DELETE", "/v3/a?b", "DELETE /v3/a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(service::requestName(c.method, c.url), c.name) << c.url;
  }
}

TEST(FailureLines, AStopInAReplyNamesTheRequestTheMemberAndDebug) {
  testing_support::TestContext t;
  service::noteRequest(t.ctx, "GET", "https://ml.test/v3/models/m1?x=1");
  try {
    service::Document doc = service::decodeReply(t.ctx, R"({"entity":{}})");
    service::text(doc, "entity.name");
    FAIL() << "no stop";
  } catch (const util::Stop& stop) {
    EXPECT_EQ(stop.status(), 1);
    service::reportStop(t.ctx, stop);
  }
  EXPECT_EQ(t.err.str(),
            "error: the reply to GET /v3/models/m1 has no member "
            "'entity.name'; run the command again with DEBUG=1 to see it.\n");

  testing_support::TestContext debug;
  debug.env.set("DEBUG", "1");
  service::noteRequest(debug.ctx, "GET", "https://ml.test/v3/models");
  try {
    service::decodeReply(debug.ctx, "[1]");
    FAIL() << "no stop";
  } catch (const util::Stop& stop) {
    service::reportStop(debug.ctx, stop);
  }
  EXPECT_EQ(debug.err.str(),
            "error: the reply to GET /v3/models is a list, not an object of "
            "members; its body follows.\n[1]\n");
}

TEST(FailureLines, AReportedStopAddsNothing) {
  testing_support::TestContext t;
  service::reportStop(t.ctx, util::Stop(1, util::kReported));
  EXPECT_EQ(t.err.str(), "");
}

// Standard output that fails with a given error at every write.
class FailingOutput : public terminal::OutputStream {
 public:
  explicit FailingOutput(int error) : error_(error) {}
  void write(std::string_view) override {}
  int writeError() const override { return error_; }

 private:
  int error_;
};

TEST(ProcessEntry, LostOutputIsReportedOnceWithStatusOne) {
  struct Case {
    int error;
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {ENOSPC,
       {"SendMetadata"},
       1,
       "error: could not write to standard output: No space left on device\n"},
      {EIO,
       {"models"},
       1,
       "error: could not write to standard output: Input/output error\n"},
      // a reader that went away: as quiet as before
      {EPIPE, {"SendMetadata"}, 0, ""},
      {EPIPE, {"models"}, 0, ""},
  };
  for (const auto& c : cases) {
    testing_support::TestContext t;
    FailingOutput out(c.error);
    plugin::Process process{out,   t.err,  t.env,       false,
                            false, t.http, t.websocket, t.clock};
    EXPECT_EQ(plugin::startWithArgs(c.args, process), c.status) << c.args[0];
    EXPECT_EQ(t.err.str(), c.err);
  }
}

}  // namespace
