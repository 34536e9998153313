// The service error report over every body shape it meets, and the request
// every operation sends.
#include "service/request.h"

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "service/error_report.h"
#include "service/paths.h"
#include "service/session.h"
#include "util/stop.h"

namespace {

using testing_support::TestContext;

// Each body goes to reportServiceError with status 404; the test checks both streams exactly and
// whether a util::Stop with status 1 is thrown. An error list prints only its first message, the
// nested case shows "m" and not "n", and a trace goes to standard output. Bodies that cannot be
// read as a JSON object print the generic line, while readable objects of an unexpected shape stop
// without printing anything.
TEST(ErrorReport, RendersEachShapeAndStopsOnOthers) {
  const std::string kBody = R"({"description":"d"})";
  struct Case {
    const char* name;
    std::string body;
    std::string debug;
    // The exact text expected on standard output and on standard error.
    std::string out, err;
    // Whether the report should end by throwing util::Stop.
    bool stops;
  } cases[] = {
      {"errors list with trace",
       R"({"errors":[{"code":"c","message":"m"}],"trace":"t"})", "",
       "TraceId: t\n", "FAILED\nm\n\n", false},
      {"nested errors",
       R"({"errors":{"errors":[{"message":"m"},{"message":"n"}]}})", "", "",
       "FAILED\nm\n\n", false},
      {"description only", kBody, "", "", "FAILED\nd\n\n", false},
      {"errors win over description",
       R"({"errors":[{"message":"m"}],"description":"d"})", "", "",
       "FAILED\nm\n\n", false},
      {"message is not a format", R"({"description":"100% %s %d"})", "", "",
       "FAILED\n100% %s %d\n\n", false},
      {"DEBUG=1 prints the body first", kBody, "1", kBody + "\n",
       "FAILED\nd\n\n", false},
      {"DEBUG=true does not", kBody, "true", "", "FAILED\nd\n\n", false},
      {"not JSON", "<html>502</html>", "", "",
       "FAILED\nUnexpected error occurred\n\n", true},
      {"not an object", "[1]", "", "", "FAILED\nUnexpected error occurred\n\n",
       true},
      {"empty body", "", "", "", "FAILED\nUnexpected error occurred\n\n", true},
      {"text after a NUL", std::string(R"({"description":"d"})") + '\0' + "x",
       "", "", "FAILED\nUnexpected error occurred\n\n", true},
      {"empty errors list", R"({"errors":[]})", "", "", "", true},
      {"element without message", R"({"errors":[{"code":"c"}]})", "", "", "",
       true},
      {"element not an object", R"({"errors":["m"]})", "", "", "", true},
      {"errors a text", R"({"errors":"m"})", "", "", "", true},
      {"no errors, no description", R"({"trace":"t"})", "", "", "", true},
      {"description not a text", R"({"description":5})", "", "", "", true},
      {"trace not a text", R"({"description":"d","trace":7})", "", "",
       "FAILED\nd\n\n", true},
  };
  // A fresh TestContext for each case keeps streams and environment from carrying over between
  // cases.
  for (const auto& c : cases) {
    TestContext t;
    // Only the value "1" makes the body echo to standard output; "true" does not.
    t.env.set("DEBUG", c.debug);
    bool stopped = false;
    try {
      service::reportServiceError(t.ctx, {404, c.body});
    } catch (const util::Stop& stop) {
      EXPECT_EQ(stop.status(), 1) << c.name;
      stopped = true;
    }
    // Comparing the flag catches both an unexpected stop and a missing one.
    EXPECT_EQ(stopped, c.stops) << c.name;
    EXPECT_EQ(t.out.str(), c.out) << c.name;
    EXPECT_EQ(t.err.str(), c.err) << c.name;
  }
}

TEST(Request, StandardHeadersAndIdentifiersAsOneSegment) {
  TestContext t;
  t.withCredentials();
  service::Request request;
  request.method = "DELETE";
  request.path = service::paths::trainingRun("a/b?c#d%e ..");
  auto built = service::buildRequest(t.ctx, "tok", request);
  EXPECT_EQ(built.url, "https://ml.test/v3/models/a%2Fb%3Fc%23d%25e%20..");
  // Exactly these three headers, in this order, when instanceHeader is not set.
  transport::Headers expected{{"Authorization", "Bearer tok"},
                              {"Content-Type", "application/json"},
                              {"X-Qorix-User-Client", "CLI"}};
  EXPECT_EQ(built.headers, expected);
  // A segment that is nothing but ".." has its dots escaped as well.
  EXPECT_EQ(service::segment(".."), "%2E%2E");

  request.instanceHeader = true;
  // A request that sets url, such as a next-page link, is used as given and the path is ignored.
  request.url = "https://ml.test/next?page=2";
  built = service::buildRequest(t.ctx, "tok", request);
  EXPECT_EQ(built.url, "https://ml.test/next?page=2");
  // The instance header is appended after the standard ones, with the instance "inst" of the test
  // context.
  EXPECT_EQ(built.headers.back(),
            (std::pair<std::string, std::string>{"ML-Instance-ID", "inst"}));
}

TEST(Request, OperationWithoutReplyStopsSilently) {
  TestContext t;
  t.withCredentials();
  t.acceptToken();
  auto session = service::Session::open(t.ctx);
  ASSERT_TRUE(session);
  ASSERT_EQ(session->token(), "tok");
  // Opening a session sends two requests; only the second, the token request, is checked here.
  ASSERT_EQ(t.http.requests.size(), 2u);
  const auto& tokenRequest = t.http.requests[1];
  EXPECT_EQ(tokenRequest.url, "https://ml.test/v3/identity/token");
  // The token request carries the stored user and password as basic auth and no other headers.
  ASSERT_TRUE(tokenRequest.basicAuth);
  EXPECT_EQ(tokenRequest.basicAuth->user, "user");
  EXPECT_EQ(tokenRequest.basicAuth->password, "secret");
  EXPECT_TRUE(tokenRequest.headers.empty());
  // The fake gives no reply to GET "/", which is where the empty Request sent next goes.
  t.http.noResponseTo("GET", "/");
  EXPECT_THROW(session->send(service::Request{}), util::Stop);
  // The session stops with util::Stop without writing anything to either stream.
  EXPECT_EQ(t.out.str() + t.err.str(), "");
}

}  // namespace
