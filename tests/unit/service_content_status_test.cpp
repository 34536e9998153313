/*
 * Checks waitForModelContent, which polls a model record's content status until it is stored, has
 * failed, or an hour has passed. PollScript answers probe and token requests and serves scripted
 * states to the status queries, recording the clock time of each query. A query can also move the
 * fake clock forward, to test how late or overlong queries shift the polling schedule.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "command_kit/content_status.h"
#include "fake_platform.h"

namespace {

using namespace std::chrono_literals;
using testing_support::FakeHttp;
using testing_support::TestContext;

// The model record JSON, with the given state under model_version.content_status.
std::string modelWithState(const std::string& state) {
  return R"({"metadata":{"guid":"m1"},"entity":{"model_version":{"content_status":{"state":")" +
         state + R"("}}}})";
}

// Answers every probe and token request; status queries get the scripted
// states in turn (the last one repeats) and may take time on the clock.
struct PollScript {
  TestContext t;
  std::vector<std::string> states;
  std::vector<std::chrono::seconds> queryCost;
  std::vector<long> queryTimes;  // seconds since start, per status query
  std::size_t queries = 0;

  PollScript() {
    t.withCredentials();
    t.http.handler =
        [this](const transport::HttpRequest& r) -> FakeHttp::Reply {
      // Probe and token requests are always answered; anything else counts as a status query.
      if (r.url == "https://probe.test") return {200, "ok"};
      if (r.url.ends_with("/v3/identity/token"))
        return {200, R"({"token":"tok"})"};
      // The time is taken before the query's cost is added, so it records when the query started.
      queryTimes.push_back(std::chrono::duration_cast<std::chrono::seconds>(
                               t.clock.current.time_since_epoch())
                               .count());
      // Once the script runs out, the last state repeats.
      std::size_t i = std::min(queries, states.size() - 1);
      if (queries < queryCost.size()) t.clock.current += queryCost[queries];
      ++queries;
      // "500" yields an error reply and "none" a model_version with no content_status.
      if (states[i] == "500") return {500, R"({"description":"broken"})"};
      if (states[i] == "none")
        return {200, R"({"entity":{"model_version":{}}})"};
      return {200, modelWithState(states[i])};
    };
  }
  bool run() {
    auto session = service::Session::resume(t.ctx);
    return command_kit::waitForModelContent(session, "m/1");
  }
};

// The first query comes at 5 s and the next ones every 5 s. Each query that does not settle the
// wait prints one checking line, so three queries ending in "persisted" print two. A failed state
// or an error reply ends the wait with false.
TEST(WaitForModelContent, OutcomeAndScheduleByState) {
  struct Case {
    std::vector<std::string> states;
    bool stored;
    std::vector<long> times;
    int checkingLines;
  } cases[] = {
      {{"persisted"}, true, {5}, 0},
      {{"none"}, true, {5}, 0},  // no content status counts as stored
      {{"uploading", "uploading", "persisted"}, true, {5, 10, 15}, 2},
      {{"uploading", "failed"}, false, {5, 10}, 1},
      {{"pending", "500"}, false, {5, 10}, 1},
  };
  for (const auto& c : cases) {
    PollScript p;
    p.states = c.states;
    EXPECT_EQ(p.run(), c.stored) << c.states.back();
    EXPECT_EQ(p.queryTimes, c.times) << c.states.back();
    std::string expected;
    for (int i = 0; i < c.checkingLines; ++i)
      expected += "Checking if content upload is complete ...\n";
    if (c.states.back() == "500") {
      EXPECT_EQ(p.t.err.str(), "FAILED\nbroken\n\n");
    }
    EXPECT_EQ(p.t.out.str(), expected) << c.states.back();
  }
}

// Each poll probes, takes a new token and only then reads the record; the identifier "m/1" is
// escaped as one segment.
TEST(WaitForModelContent, QueriesTheModelRecordWithAFreshTokenEachTime) {
  PollScript p;
  p.states = {"uploading", "persisted"};
  ASSERT_TRUE(p.run());
  std::vector<std::string> urls;
  for (const auto& r : p.t.http.requests)
    urls.push_back(r.method + " " + r.url);
  std::vector<std::string> expected = {
      "GET https://probe.test",
      "GET https://ml.test/v3/identity/token",
      "GET https://ml.test/v3/ml_assets/models/m%2F1",
      "GET https://probe.test",
      "GET https://ml.test/v3/identity/token",
      "GET https://ml.test/v3/ml_assets/models/m%2F1"};
  EXPECT_EQ(urls, expected);
}

TEST(WaitForModelContent, GivesUpAtTheDeadline) {
  PollScript p;
  p.states = {"uploading"};
  EXPECT_FALSE(p.run());
  // Ticks at 5, 10, ..., 3595; the deadline at 3600 ends the wait.
  ASSERT_EQ(p.queryTimes.size(), 719u);
  // 719 queries, at 5 s apart up to 3595 s.
  EXPECT_EQ(p.queryTimes.back(), 3595);
  EXPECT_EQ(p.t.clock.current.time_since_epoch(), 3600s);
}

TEST(WaitForModelContent, SlowQueryTakesOneMissedTickAndDropsTheRest) {
  PollScript p;
  p.states = {"uploading", "uploading", "uploading", "persisted"};
  // The first query takes 12 s (ends at 17): the tick of 10 is taken at
  // once, the tick of 15 is dropped, then the schedule goes on at 20.
  p.queryCost = {12s};
  EXPECT_TRUE(p.run());
  // The queries run at 5, at 17 (the late tick of 10), then at 20 and 25; 15 never runs.
  EXPECT_EQ(p.queryTimes, (std::vector<long>{5, 17, 20, 25}));
}

TEST(WaitForModelContent, SlowQueryPastTheDeadlineEndsThePolling) {
  PollScript p;
  p.states = {"uploading"};
  p.queryCost = {4000s};
  // A query that takes 4000 s ends past the 3600 s deadline, so no second query is made.
  EXPECT_FALSE(p.run());
  EXPECT_EQ(p.queryTimes, (std::vector<long>{5}));
}

TEST(WaitForModelContent, MissingCredentialsSendNothing) {
  TestContext t;
  // Without stored credentials, no session is opened, no request is sent and nothing sleeps.
  EXPECT_FALSE(service::Session::openWithoutToken(t.ctx));
  EXPECT_TRUE(t.http.requests.empty());
  EXPECT_TRUE(t.clock.sleeps.empty());
}

}  // namespace
