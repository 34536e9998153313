// Shell completion: the candidates of show, delete and monitor.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "completion/candidates.h"
#include "fake_platform.h"
#include "util/stop.h"

namespace {

using testing_support::TestContext;

void harbexEnv(TestContext& t) {
  t.env.set("HARBEX_URL", "https://harbex.test");
  t.env.set("HARBEX_USERNAME", "u");
  t.env.set("HARBEX_PASSWORD", "p");
}

TEST(ModelIdCompletion, Candidates) {
  const char* twoModels = R"({"models":[{"model_id":"m1"},{"model_id":"m2"}]})";
  struct Case {
    const char* name;
    bool monitor;
    std::vector<std::string> words;
    bool anyOption;
    bool credentials;
    std::optional<testing_support::FakeHttp::Reply> reply;  // none: no response
    std::size_t requests;
    const char* out;
  } cases[] = {
      {"show, no argument",
       false,
       {},
       false,
       true,
       {{200, twoModels}},
       1,
       "m1\nm2\n"},
      {"show models",
       false,
       {"models"},
       false,
       true,
       {{200, twoModels}},
       1,
       "m1\nm2\n"},
      {"show models m1", false, {"models", "m1"}, false, true, {}, 0, ""},
      {"no credentials", false, {}, false, false, {}, 0, ""},
      {"refused login",
       false,
       {},
       false,
       true,
       {{401, R"({"code":401,"description":"x","error":"y"})"}},
       1,
       ""},
      {"server error", false, {}, false, true, {{500, twoModels}}, 1, ""},
      {"bad body", false, {}, false, true, {{200, "{"}}, 1, ""},
      {"no reply", false, {}, false, true, {}, 1, ""},
      {"monitor",
       true,
       {},
       false,
       true,
       {{200, twoModels}},
       1,
       "m1\nm2\n--follow\n"},
      {"monitor, service down", true, {}, false, true, {}, 1, "--follow\n"},
      {"monitor training-runs",
       true,
       {"training-runs"},
       false,
       true,
       {},
       0,
       "--follow\n"},
      {"monitor --help",
       true,
       {},
       true,
       true,
       {{200, twoModels}},
       1,
       "m1\nm2\n"},
  };
  for (const auto& c : cases) {
    TestContext t;
    if (c.credentials) harbexEnv(t);
    // A request nothing was prepared for gets no response.
    if (c.reply) t.http.on("GET", "/v1/models", *c.reply);
    command_kit::CommandArgs args;
    args.words = c.words;
    args.anyOptionGiven = c.anyOption;
    if (c.monitor) {
      completion::completeMonitor(t.ctx, args);
    } else {
      completion::completeModelIds(t.ctx, args);
    }
    EXPECT_EQ(t.out.str(), c.out) << c.name;
    EXPECT_EQ(t.err.str(), "") << c.name;
    ASSERT_EQ(t.http.requests.size(), c.requests) << c.name;
    if (c.requests == 1) {
      EXPECT_EQ(t.http.requests[0].url,
                "https://harbex.test/v1/models?version=2017-02-13");
      EXPECT_EQ(t.http.requests[0].timeout, std::chrono::seconds(10));
    }
  }
}

TEST(ModelIdCompletion, NoHostSendsNothing) {
  TestContext t;
  harbexEnv(t);
  t.env.set("HARBEX_URL", "harbex.test/v1");
  completion::completeModelIds(t.ctx, {});
  EXPECT_EQ(t.out.str(), "");
  EXPECT_TRUE(t.http.requests.empty());
}

TEST(ModelIdCompletion, UnreadableAddressStops) {
  TestContext t;
  harbexEnv(t);
  t.env.set("HARBEX_URL", "127.0.0.1:8080");
  EXPECT_THROW(completion::completeMonitor(t.ctx, {}), util::Stop);
  EXPECT_EQ(t.out.str(), "");
  EXPECT_TRUE(t.http.requests.empty());
}

}  // namespace
