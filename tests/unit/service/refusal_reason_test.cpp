// What a refusal without a message most likely means.
#include "service/refusal_reason.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Builds a reply with a status, a body and a Server header; everything else keeps its defaults.
transport::HttpResponse refusalReply(long status, std::string body = "",
                                     std::string server = "") {
  transport::HttpResponse out;
  out.status = status;
  out.body = std::move(body);
  out.headers.server = std::move(server);
  return out;
}

TEST(RefusalReason, StatusWithItsReasonPhrase) {
  EXPECT_EQ(service::statusWithPhrase(413), "413 Content Too Large");
  EXPECT_EQ(service::statusWithPhrase(502), "502 Bad Gateway");
  EXPECT_EQ(service::statusWithPhrase(201), "201 Created");
  // A status without a known phrase is given as the bare number.
  EXPECT_EQ(service::statusWithPhrase(599), "599");
}

// A JSON object with an "errors" or "description" key counts as the service's own. HTML, an object
// with only "message" and an empty body do not.
TEST(RefusalReason, TheServiceAnswersWithItsOwnErrorDocuments) {
  EXPECT_TRUE(service::isServiceErrorDocument(R"({"errors": []})"));
  EXPECT_TRUE(service::isServiceErrorDocument(R"({"description": "d"})"));
  EXPECT_FALSE(service::isServiceErrorDocument("<html>502</html>"));
  EXPECT_FALSE(service::isServiceErrorDocument(R"({"message": "m"})"));
  EXPECT_FALSE(service::isServiceErrorDocument(""));
}

// 413 gives the body size in bytes when it is known, and 429 gives the Retry-After in seconds when
// there is one. 502 and 504 name a front end, and 418 gets the generic sentence. The cases other
// than 413 pass a size of 0.
TEST(RefusalReason, OneSentencePerStatus) {
  auto limited = refusalReply(429);
  limited.retryAfter = 30s;
  struct Case {
    transport::HttpResponse reply;
    std::optional<std::uint64_t> bodySize;
    const char* meaning;
  } cases[] = {
      {refusalReply(413), 2000000,
       "the body of 2000000 bytes is larger than a server on the way "
       "accepts"},
      {refusalReply(413), std::nullopt,
       "the body is larger than a server on the way accepts"},
      {limited, 0,
       "too many requests were sent; the server asks to wait 30 seconds "
       "(Retry-After) before the next"},
      {refusalReply(429), 0,
       "too many requests were sent; wait a while before the next"},
      {refusalReply(502), 0,
       "a front end (a proxy or load balancer in front of the service) "
       "could not reach the service"},
      {refusalReply(504), 0,
       "a front end (a proxy or load balancer in front of the service) "
       "could not reach the service"},
      {refusalReply(418), 0,
       "a server on the way refused the request without saying why"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(service::refusalMeaning(c.reply, c.bodySize), c.meaning)
        << c.reply.status;
  }
}

// Who answered is decided from the body: a service error document names the service, anything else
// a proxy or another server, with its Server header in parentheses when one was sent. 401 asks to
// check ML_USERNAME and ML_PASSWORD, and 502 and 503 to try again later. A 404 from the service
// with a trailing '/' asks to remove it, and a 404 from elsewhere asks to check ML_ENV. 201 says
// only 200 carries the token.
TEST(RefusalReason, TokenRefusalNamesWhoAnsweredAndWhatToDo) {
  const std::string token = "GET /v3/identity/token";
  const std::string base = "https://ml.example";
  struct Case {
    transport::HttpResponse reply;
    std::string baseUrl;
    std::string line;
  } cases[] = {
      {refusalReply(401, R"({"errors": [{"message": "no"}]})"), base,
       token +
           " was answered with HTTP 401 Unauthorized by the service: the user "
           "name or password was not accepted; check ML_USERNAME and "
           "ML_PASSWORD."},
      {refusalReply(502, "<html>Bad Gateway</html>", "nginx/1.22.1"), base,
       token +
           " was answered with HTTP 502 Bad Gateway by a proxy or load "
           "balancer in front of the service (Server: nginx/1.22.1), not by "
           "the service itself: it could not reach the service; try again "
           "later, or tell whoever runs that server."},
      {refusalReply(503, ""), base,
       token +
           " was answered with HTTP 503 Service Unavailable by a proxy or "
           "load balancer in front of the service, not by the service "
           "itself: it could not reach the service; try again later, or tell "
           "whoever runs that server."},
      {refusalReply(404, R"({"errors": [{"message": "Not found."}]})"),
       base + "/",
       "GET //v3/identity/token was answered with HTTP 404 Not Found by the "
       "service: ML_ENV ends in '/', so the token path begins with '//'; "
       "remove the '/' at the end of ML_ENV."},
      {refusalReply(404, "<html>404</html>", "nginx"), base,
       token +
           " was answered with HTTP 404 Not Found by a server that does not "
           "answer as the service does (Server: nginx): no token is issued "
           "at this address; check that ML_ENV is the service's base URL."},
      {refusalReply(201, R"({"token": "t"})"), base,
       token +
           " was answered with HTTP 201 Created by the service: only a reply "
           "of status 200 carries the token."},
  };
  for (const auto& c : cases) {
    // A base URL ending in '/' doubles the slash in the request line, matching the request that
    // such a base URL produces.
    std::string request =
        c.baseUrl.back() == '/' ? "GET //v3/identity/token" : token;
    EXPECT_EQ(service::tokenRefusal(c.reply, c.baseUrl, request), c.line);
  }
}

}  // namespace
