// The retry policy for reads, against the fake network and clock.
#include "service/read_retries.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fake_platform.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing_support::FakeHttp;
using testing_support::TestContext;

// The path of the request every test sends.
constexpr const char* kPath = "/v3/models";

// Each test builds its own Retries, so the fake network, environment, clock and captured output
// start empty.
struct Retries : TestContext {
  // The jitter fraction handed to the policy through the lambda below. Fixing it makes every wait
  // exact; 0.5 halves each full back-off.
  double unit = 0.5;
  service::RetryingHttp retrying{http, ui, env, clock, [this] { return unit; }};

  transport::HttpRequest request(const char* method) {
    transport::HttpRequest r;
    r.method = method;
    // The URL carries credentials, a query and a fragment, so the debug trace can be checked to
    // print none of them.
    r.url = "https://user:pw@ml.test/v3/models?start=tok#x";
    return r;
  }
  // The fake clock starts at its epoch and only moves when the policy sleeps, so its offset is the
  // total time slept.
  long long sleptMs() const {
    return std::chrono::duration_cast<milliseconds>(
               clock.current.time_since_epoch())
        .count();
  }
};

// Only a GET is retried, and only after 429, 502, 503 or 504. A 500, 404 or 200 ends at once, and
// POST, PUT, PATCH and DELETE are sent once. The method is matched case-sensitively, so "get" is
// also sent once.
TEST(ReadRetries, StatusesAndMethods) {
  struct Case {
    const char* method;
    long first;
    std::size_t sent;  // requests made when the second reply is 200
    long final;
  } cases[] = {
      {"GET", 503, 2, 200},   {"GET", 429, 2, 200},    {"GET", 502, 2, 200},
      {"GET", 504, 2, 200},   {"GET", 500, 1, 500},    {"GET", 404, 1, 404},
      {"GET", 200, 1, 200},   {"POST", 503, 1, 503},   {"PUT", 503, 1, 503},
      {"PATCH", 429, 1, 429}, {"DELETE", 502, 1, 502}, {"get", 503, 1, 503},
  };
  for (const auto& c : cases) {
    Retries t;
    t.http.on(c.method, kPath, c.first, "first");
    t.http.on(c.method, kPath, 200, "second");
    transport::HttpResponse reply = t.retrying.send(t.request(c.method));
    EXPECT_EQ(t.http.requests.size(), c.sent) << c.method << " " << c.first;
    EXPECT_EQ(reply.status, c.final) << c.method << " " << c.first;
    EXPECT_EQ(reply.body, c.sent == 2 ? "second" : "first");
    EXPECT_EQ(t.err.str(), "");
    EXPECT_EQ(t.http.dropUnused(), 2 - c.sent);  // "second" when not retried
  }
}

// Three attempts are the default. The third 503 is returned as it is, and the fourth scripted
// reply is left unused.
TEST(ReadRetries, AFailingReadEndsWithTheLastReplyAfterAllAttempts) {
  Retries t;
  for (int i = 0; i < 3; ++i)
    t.http.on("GET", kPath, 503, "busy " + std::to_string(i));
  t.http.on("GET", kPath, 200, "never asked for");
  transport::HttpResponse reply = t.retrying.send(t.request("GET"));
  EXPECT_EQ(t.http.requests.size(), 3u);
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(reply.body, "busy 2");
  EXPECT_EQ(t.http.dropUnused(), 1u);
  // Full jitter at one half: 0.5 s, then 1 s.
  ASSERT_EQ(t.clock.sleeps.size(), 2u);
  EXPECT_EQ(t.sleptMs(), 1500);
}

// An empty value falls back to the default of three attempts; any other value is the number of
// requests sent.
TEST(ReadRetries, AttemptsFromTheEnvironment) {
  struct Case {
    std::string value;
    std::size_t sent;
  } cases[] = {{"", 3}, {"1", 1}, {"2", 2}, {"5", 5}};
  for (const auto& c : cases) {
    Retries t;
    t.env.set("ML_MAX_ATTEMPTS", c.value);
    t.http.handler = [](const transport::HttpRequest&) {
      return FakeHttp::Reply{503, "busy"};
    };
    EXPECT_EQ(t.retrying.send(t.request("GET")).status, 503);
    EXPECT_EQ(t.http.requests.size(), c.sent) << c.value;
  }
}

// The setting is checked before any request, even for a POST that would not be retried, so a bad
// value stops every send. It must be plain digits from 1 to 100, with no blanks or trailing text.
TEST(ReadRetries, UnusableAttemptsSettingStopsBeforeAnyRequest) {
  for (const char* value :
       {"0", "-1", "abc", "2x", " 3", "101", "99999999999"}) {
    Retries t;
    t.env.set("ML_MAX_ATTEMPTS", value);
    EXPECT_TRUE(t.stopsWithOne([&] { t.retrying.send(t.request("POST")); }))
        << value;
    EXPECT_TRUE(t.http.requests.empty());
    EXPECT_EQ(
        t.err.str(),
        "FAILED\n'ML_MAX_ATTEMPTS' must be a whole number from 1 to 100.\n\n");
  }
}

// A failure with no response at all is retried. A failure after part of the body has reached the
// sink is rethrown as TransportError, since a retry would hand the sink the same bytes again.
TEST(ReadRetries, ConnectionFailureBeforeTheBodyIsRetriedAfterItIsNot) {
  Retries t;
  t.http.noResponseTo("GET", kPath);
  t.http.on("GET", kPath, 200, "listed");
  EXPECT_EQ(t.retrying.send(t.request("GET")).body, "listed");
  EXPECT_EQ(t.http.requests.size(), 2u);

  Retries cut;
  // A 200 reply that delivers "half of it" to the sink and then fails.
  cut.http.on("GET", kPath, {200, "", false, {"half of it"}, true});
  cut.http.on("GET", kPath, 200, "whole");
  std::string written;
  EXPECT_THROW(cut.retrying.send(
                   cut.request("GET"),
                   [&](long, std::string_view chunk) {
                     written += chunk;
                     return true;
                   },
                   nullptr),
               transport::TransportError);
  EXPECT_EQ(cut.http.requests.size(), 1u);
  EXPECT_EQ(written, "half of it");
  EXPECT_EQ(cut.http.dropUnused(), 1u);  // "whole", never asked for
}

// ProxyMismatch is tried once, while ProxyFailed and TimedOut are tried all three times. The error
// that escapes keeps the cause it was thrown with.
TEST(ReadRetries, AProxyOfAnotherSchemeIsAskedOnceASlowOneAgain) {
  struct Case {
    transport::CauseKind kind;
    std::size_t sent;
  } cases[] = {{transport::CauseKind::ProxyMismatch, 1},
               {transport::CauseKind::ProxyFailed, 3},
               {transport::CauseKind::TimedOut, 3}};
  for (const auto& c : cases) {
    Retries t;
    t.http.handler = [&c](const transport::HttpRequest&) -> FakeHttp::Reply {
      transport::FailureCause cause;
      cause.kind = c.kind;
      throw transport::TransportError("set-up failed", cause);
    };
    try {
      t.retrying.send(t.request("GET"));
      ADD_FAILURE() << "no failure";
    } catch (const transport::TransportError& e) {
      EXPECT_EQ(e.cause().kind, c.kind);
    }
    EXPECT_EQ(t.http.requests.size(), c.sent);
  }
}

// The first reply, a 503, is not streamed to the sink. The sink sees only the status and body of
// the reply that is kept.
TEST(ReadRetries, ASinkSeesOnlyTheReplyThatIsKept) {
  Retries t;
  t.http.on("GET", kPath, 503, "busy");
  t.http.on("GET", kPath, 200, "content");
  std::string written;
  long seenStatus = 0;
  t.retrying.send(
      t.request("GET"),
      [&](long status, std::string_view chunk) {
        seenStatus = status;
        written += chunk;
        return true;
      },
      nullptr);
  EXPECT_EQ(written, "content");
  EXPECT_EQ(seenStatus, 200);
}

// A Retry-After is used as given, ignoring unit, up to 60 s, so 3600 s gives 60000 ms. Otherwise
// the wait is unit times 2^(failed - 1) seconds capped at 60 s. So 0.5 gives 500, 1000 and 2000
// ms, and 0.99 after 20 failures gives 0.99 × 60000 = 59400 ms.
TEST(ReadRetries, WaitsHonourRetryAfterUpToAMinute) {
  struct Case {
    std::optional<seconds> retryAfter;
    double unit;
    int failed;
    long long expectedMs;
  } cases[] = {
      {seconds(0), 0.9, 1, 0},        {seconds(5), 0.9, 1, 5000},
      {seconds(3600), 0.9, 1, 60000}, {std::nullopt, 0.0, 1, 0},
      {std::nullopt, 0.5, 1, 500},    {std::nullopt, 0.5, 2, 1000},
      {std::nullopt, 0.5, 3, 2000},   {std::nullopt, 0.99, 20, 59400},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(service::retryWait(c.failed, c.retryAfter, c.unit).count(),
              c.expectedMs)
        << c.failed << " " << c.unit;
  }
  Retries t;
  t.http.on("GET", kPath, {429, "slow down", false, {}, false, seconds(4)});
  t.http.on("GET", kPath, {503, "busy", false, {}, false, seconds(600)});
  t.http.on("GET", kPath, 200, "ok");
  EXPECT_EQ(t.retrying.send(t.request("GET")).body, "ok");
  // The 4 s Retry-After is honoured and the 600 s one is cut to 60 s, making 64000 ms in all.
  EXPECT_EQ(t.sleptMs(), 4000 + 60000);
}

// With DEBUG set, each retry is traced on standard error with the attempt about to be made, the
// limit, and the wait to one decimal. The URL is shown without user, password, query or fragment,
// and a connection failure is named where a status would be.
TEST(ReadRetries, DebugTracesEachRetryWithoutCredentials) {
  Retries t;
  t.env.set("DEBUG", "1");
  t.http.on("GET", kPath, 503, "busy");
  t.http.noResponseTo("GET", kPath);
  t.http.on("GET", kPath, 200, "ok");
  t.retrying.send(t.request("GET"));
  EXPECT_EQ(t.err.str(),
            "Retrying GET https://ml.test/v3/models after 503 (attempt 2 of 3, "
            "waiting 0.5 s)\n"
            "Retrying GET https://ml.test/v3/models after a connection failure "
            "(no response) "
            "(attempt 3 of 3, waiting 1.0 s)\n");
}

}  // namespace
