#include "monitoring/stream_cut.h"

#include <gtest/gtest.h>

#include "util/env.h"

namespace {

using namespace std::chrono_literals;
using monitoring::elapsedText;
using monitoring::pingIntervalSetting;
using monitoring::pongTimeout;

TEST(StreamPingInterval, ReadFromTheEnvironment) {
  struct Case {
    const char* value;  // nullptr: unset
    std::optional<std::chrono::seconds> expected;
  } cases[] = {
      {nullptr, 20s},
      {"", 20s},
      {"1", 1s},
      {"3600", 3600s},
      {"0", std::nullopt},
      {"-5", std::nullopt},
      {"3601", std::nullopt},
      {"1.5", std::nullopt},
      {" 5", std::nullopt},
      {"5s", std::nullopt},
      {"+5", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    util::MapEnvironment env;
    if (c.value) env.set("ML_STREAM_PING_INTERVAL", c.value);
    EXPECT_EQ(pingIntervalSetting(env), c.expected)
        << (c.value ? c.value : "(unset)");
  }
}

TEST(StreamPingInterval, AnswerAwaitedTwiceTheIntervalAndAtLeastFiveSeconds) {
  EXPECT_EQ(pongTimeout(20s), 40s);
  EXPECT_EQ(pongTimeout(3s), 6s);
  EXPECT_EQ(pongTimeout(2s), 5s);
  EXPECT_EQ(pongTimeout(1s), 5s);
}

TEST(StreamCut, ElapsedText) {
  struct Case {
    long long seconds;
    const char* text;
  } cases[] = {
      {0, "0 s"},          {1, "1 s"},
      {59, "59 s"},        {60, "1 min"},
      {64, "1 min 4 s"},   {3599, "59 min 59 s"},
      {3600, "1 h"},       {3661, "1 h 1 min"},
      {7500, "2 h 5 min"}, {90061, "25 h 1 min"},
      {-3, "0 s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(elapsedText(std::chrono::seconds(c.seconds)), c.text)
        << c.seconds;
  }
}

TEST(StreamCut, LineNamesTheStreamTheTimeTheReasonAndTheWayBack) {
  EXPECT_EQ(
      monitoring::streamCutText("/v3/models/T/monitor", 64s,
                                "the connection ended without a close frame",
                                "nb ml monitor training-runs T logs"),
      "the stream from /v3/models/T/monitor was cut after 1 min 4 s, "
      "before the service closed it (the connection ended without a "
      "close frame); follow the run again with 'nb ml monitor "
      "training-runs T logs'.");
  EXPECT_EQ(monitoring::streamCutText("/p", 3s, "", "nb ml monitor x"),
            "the stream from /p was cut after 3 s, before the service closed "
            "it; follow the run again with 'nb ml monitor x'.");
}

}  // namespace
