/*
 * Checks the shared outcome wait used for training runs, deployments and model content. The tests
 * cover how the wait between reads grows and how Retry-After overrides it, which state words end a
 * wait, and the exact output a training-run wait writes. RunScript serves scripted replies to the
 * reads of run r1 and records the fake clock time of each one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "command_kit/content_status.h"
#include "command_kit/outcome_wait.h"
#include "command_kit/run_state.h"
#include "deployment/deployments.h"
#include "fake_platform.h"
#include "training/training_runs.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using testing_support::FakeHttp;
using testing_support::TestContext;

TEST(OutcomeWait, PollsBackOffToThirtySecondsAndFollowRetryAfter) {
  std::vector<long long> waits;
  milliseconds backoff = command_kit::kFirstPollWait;
  // Each wait grows by half and drops fractions of a millisecond: 3375 becomes 5062, 5062 becomes
  // 7593, and 25624 would become 38436 but is capped at 30000.
  for (int i = 0; i < 12; ++i) {
    waits.push_back(backoff.count());
    backoff = command_kit::growPollWait(backoff);
  }
  EXPECT_EQ(waits,
            (std::vector<long long>{1000, 1500, 2250, 3375, 5062, 7593, 11389,
                                    17083, 25624, 30000, 30000, 30000}));
  struct Case {
    std::optional<std::chrono::seconds> retryAfter;
    milliseconds wait;
  } cases[] = {
      {std::nullopt, 2250ms}, {0s, 0ms}, {7s, 7000ms}, {600s, 60000ms}};
  for (const auto& c : cases) {
    EXPECT_EQ(command_kit::pollWait(2250ms, c.retryAfter), c.wait);
  }
}

TEST(OutcomeWait, StateWordsOfEachResource) {
  using command_kit::Outcome;
  struct Case {
    // A function pointer lets one table cover the three kinds of resource.
    Outcome (*outcome)(std::string_view);
    const char* state;
    Outcome expected;
  } cases[] = {
      {command_kit::runOutcome, "completed", Outcome::Succeeded},
      {command_kit::runOutcome, "failed", Outcome::Failed},
      {command_kit::runOutcome, "error", Outcome::Failed},
      {command_kit::runOutcome, "canceled", Outcome::Failed},
      {command_kit::runOutcome, "pending", Outcome::Going},
      {command_kit::runOutcome, "Completed", Outcome::Going},
      {deployment::deploymentOutcome, "DEPLOY_SUCCESS", Outcome::Succeeded},
      {deployment::deploymentOutcome, "ready", Outcome::Succeeded},
      {deployment::deploymentOutcome, "-", Outcome::Succeeded},
      {deployment::deploymentOutcome, "DEPLOY_FAILED", Outcome::Failed},
      {deployment::deploymentOutcome, "failed", Outcome::Failed},
      {deployment::deploymentOutcome, "DEPLOY_IN_PROGRESS", Outcome::Going},
      {deployment::deploymentOutcome, "INITIALIZING", Outcome::Going},
      {command_kit::contentOutcome, "persisted", Outcome::Succeeded},
      {command_kit::contentOutcome, "no_content_status", Outcome::Succeeded},
      {command_kit::contentOutcome, "failed", Outcome::Failed},
      {command_kit::contentOutcome, "uploading", Outcome::Going},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.outcome(c.state), c.expected) << c.state;
  }
}

// A training run whose reads give the scripted replies in turn; the time of
// each read is kept.
struct RunScript {
  TestContext t;
  std::vector<FakeHttp::Reply> reads;
  std::vector<double> readTimes;  // seconds since start

  RunScript() {
    t.withCredentials();
    t.http.handler = [this](const transport::HttpRequest& r) {
      if (r.url == "https://probe.test") return FakeHttp::Reply{200, "ok"};
      if (r.url.ends_with("/v3/identity/token")) {
        return FakeHttp::Reply{200, R"({"token":"tok"})"};
      }
      // Every request other than probe and token must be a read of run r1.
      EXPECT_EQ(r.url, "https://ml.test/v3/models/r1");
      readTimes.push_back(
          std::chrono::duration<double>(t.clock.current.time_since_epoch())
              .count());
      // The reply is taken by read count; .at throws if there are more reads than scripted
      // replies.
      auto reply = reads.at(readTimes.size() - 1);
      return reply;
    };
  }
  static FakeHttp::Reply run(const std::string& status) {
    return {200, R"({"entity":{"status":)" + status + "}}"};
  }
};

TEST(OutcomeWait, FollowsARunUntilItCompletes) {
  RunScript s;
  s.reads = {RunScript::run(R"({"state":"pending"})"),
             RunScript::run(R"({"state":"pending"})"),
             RunScript::run(R"({"state":"running"})"),
             RunScript::run(R"({"state":"completed"})")};
  // The reads come at 0 and 1 s, at 5 s after the 4 s Retry-After, and at 7.25 s. The backoff went
  // on growing to 2250 ms under the override.
  s.reads[1].retryAfter = 4s;  // sets the next wait alone
  training::waitForTrainingRun(s.t.ctx, "r1");
  EXPECT_EQ(s.readTimes, (std::vector<double>{0, 1, 5, 7.25}));
  // A state is printed when it changes, so two reads of "pending" give one line.
  EXPECT_EQ(s.t.out.str(),
            "Training run 'r1': pending\n"
            "Training run 'r1': running\n"
            "Training run 'r1': completed\n");
  EXPECT_EQ(s.t.err.str(), "");
}

TEST(OutcomeWait, AFailedRunIsReportedWithTheServiceMessage) {
  struct Case {
    const char* status;
    const char* failure;
  } cases[] = {
      {R"({"state":"failed","message":"Training failed",)"
       R"("error":{"errors":[{"code":"x","message":"exit 1"}]}})",
       "Training run 'r1' ended as failed: exit 1"},
      {R"({"state":"canceled","message":"Canceled by the user"})",
       "Training run 'r1' ended as canceled: Canceled by the user"},
      {R"({"state":"error"})", "Training run 'r1' ended as error."},
  };
  for (const auto& c : cases) {
    RunScript s;
    s.reads = {RunScript::run(R"({"state":"running"})"),
               RunScript::run(c.status)};
    EXPECT_TRUE(
        s.t.stopsWithOne([&] { training::waitForTrainingRun(s.t.ctx, "r1"); }));
    EXPECT_EQ(s.t.err.str(), std::string("FAILED\n") + c.failure + "\n\n");
  }
}

TEST(OutcomeWait, SpinnerOnATerminalOnlyWithoutEscapeSequences) {
  for (bool terminal : {false, true}) {
    RunScript s;
    s.t.ui.setOutIsTerminal(terminal);
    s.reads = {RunScript::run(R"({"state":"running"})"),
               RunScript::run(R"({"state":"completed"})")};
    training::waitForTrainingRun(s.t.ctx, "r1");
    const std::string& out = s.t.out.str();
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    // Erasing returns to the line start, writes 12 spaces (the width of "| waiting 0s") and
    // returns again.
    std::string erased = "\r" + std::string(12, ' ') + "\r";
    // On a terminal, the spinner cycles through "|", "/", "-" and "\" using only carriage returns,
    // and is erased before the next state line. Off a terminal, only the state lines appear.
    EXPECT_EQ(out, terminal ? "Training run 'r1': running\n"
                              "\r| waiting 0s\r/ waiting 0s\r- waiting 0s"
                              "\r\\ waiting 0s" +
                                  erased + "Training run 'r1': completed\n"
                            : "Training run 'r1': running\n"
                              "Training run 'r1': completed\n");
  }
}

}  // namespace
