// The network module reports a reply's Retry-After, in both of its forms.
#include <gtest/gtest.h>

#include <string>

#include "transport_loopback.h"

namespace {

using namespace loopback;

// Each case serves a 503 carrying its own Retry-After header. retry_after holds the delay in
// seconds. A date already past gives 0, and an unreadable value or a missing header gives -1.
TEST(TransportModuleRetryAfter, ReadAsSecondsOrAbsent) {
  struct Case {
    std::string header;
    long long expected;
  } cases[] = {
      {"Retry-After: 7\r\n", 7},
      {"Retry-After: 0\r\n", 0},
      {"Retry-After: Wed, 21 Oct 2015 07:28:00 GMT\r\n", 0},   // already past
      {"Retry-After: Fri, 31 Dec 2100 23:59:59 GMT\r\n", -2},  // far ahead
      {"Retry-After: soon\r\n", -1},
      {"", -1},
  };
  for (const auto& c : cases) {
    Server server;
    server.start([&c](Server& s) {
      Conn conn = s.accept();
      readRequest(conn);
      conn.write(reply(503, "busy", c.header));
      conn.finish();
    });
    ml_http_request request{};
    ml_http_result result{};
    std::string received;
    std::string url = server.base("http") + "/v3/models";
    request.method = "GET";
    request.url = url.c_str();
    request.sink = appendTo;
    request.sink_ctx = &received;
    // A 503 reply is still a completed call, so perform returns 1.
    EXPECT_EQ(net().http_perform(&request, &result), 1) << result.error;
    EXPECT_EQ(server.stop(), "");
    EXPECT_EQ(result.status, 503);
    // -2 marks the far-future date. Its seconds depend on the current time, so the check only asks
    // for more than a year (60*60*24*365 = 31,536,000 s).
    if (c.expected == -2) {
      EXPECT_GT(result.retry_after, 60LL * 60 * 24 * 365) << c.header;
    } else {
      EXPECT_EQ(result.retry_after, c.expected) << c.header;
    }
  }
}

}  // namespace
