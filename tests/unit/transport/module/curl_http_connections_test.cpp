// Kept connections of the network module: requests to one origin share a
// connection, a kept connection the server closed is replaced without
// sending a write twice, and a request started ahead waits unsent on its
// connection until it is let go.
#include <gtest/gtest.h>

#include <string>

#include "transport_loopback.h"

namespace {

using namespace loopback;

// A reply that keeps the connection open.
std::string keptReply(std::string_view body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + std::string(body);
}

struct Request {
  Request(const char* method, std::string address) : url(std::move(address)) {
    request.method = method;
    request.url = url.c_str();
    request.sink = appendTo;
    request.sink_ctx = &received;
    // A request that went to a connection nobody answers ends instead of
    // hanging the test.
    request.timeout_ms = 5000;
    if (std::string_view(method) == "POST") {
      request.body = "{}";
      request.body_len = 2;
    }
  }
  int perform() { return net().http_perform(&request, &result); }

  std::string url;
  ml_http_request request{};
  ml_http_result result{};
  std::string received;
};

TEST(TransportConnections, RequestsToOneOriginShareAConnection) {
  Server server;
  int served = 0;
  server.start([&served](Server& s) {
    Conn conn = s.accept();
    for (int i = 0; i < 3; ++i) {
      readRequest(conn);
      conn.write(keptReply("reply " + std::to_string(i)));
      ++served;
    }
    conn.finish();
  });
  for (int i = 0; i < 3; ++i) {
    Request r("GET", server.base("http") + "/r" + std::to_string(i));
    ASSERT_TRUE(r.perform()) << r.result.error;
    EXPECT_EQ(r.received, "reply " + std::to_string(i));
  }
  EXPECT_EQ(server.stop(), "");
  EXPECT_EQ(served, 3);
}

// The server reads the second request on the kept connection and closes it
// without a reply: the request fails as a cut connection and reaches the
// server once, whatever its method (sending it again is the caller's call).
TEST(TransportConnections, ARequestSentOnAConnectionThatThenClosedIsNotResent) {
  for (const char* method : {"GET", "HEAD", "POST", "PUT", "DELETE"}) {
    Server server;
    int secondSeen = 0;
    server.start([&secondSeen](Server& s) {
      Conn first = s.accept();
      readRequest(first);
      first.write(keptReply("first"));
      readRequest(first);
      ++secondSeen;
      first.drop();
      Conn again = s.accept();
      readRequest(again);
      ++secondSeen;
    });
    Request first("GET", server.base("http") + "/first");
    ASSERT_TRUE(first.perform()) << first.result.error;
    Request second(method, server.base("http") + "/second");
    EXPECT_EQ(second.perform(), 0) << method;
    EXPECT_EQ(second.result.cause.kind, ML_CAUSE_CUT) << second.result.error;
    // Unblocks the server's second accept, which nothing reached.
    server.stop();
    EXPECT_EQ(secondSeen, 1) << method;
  }
}

// The server closes the kept connection after its reply: the next request
// goes on a new one, once.
TEST(TransportConnections, AKeptConnectionClosedBeforeTheRequestIsReplaced) {
  Server server;
  std::string second;
  server.start([&second](Server& s) {
    Conn first = s.accept();
    readRequest(first);
    first.write(keptReply("first"));
    first.finish();
    Conn again = s.accept();
    second = readRequest(again).target;
    again.write(keptReply("second"));
    again.finish();
  });
  Request first("GET", server.base("http") + "/first");
  ASSERT_TRUE(first.perform()) << first.result.error;
  ::usleep(100 * 1000);  // the server's close arrives
  Request post("POST", server.base("http") + "/second");
  EXPECT_TRUE(post.perform()) << post.result.error;
  EXPECT_EQ(post.received, "second");
  EXPECT_EQ(server.stop(), "");
  EXPECT_EQ(second, "/second");
}

TEST(TransportConnections, AStartedRequestWaitsUnsentUntilItIsSent) {
  Server server;
  bool quietWhileHeld = false;
  std::string method;
  server.start([&](Server& s) {
    Conn conn = s.accept();
    quietWhileHeld = !conn.stirsWithin(300);
    method = readRequest(conn).method;
    conn.write(keptReply("token"));
    conn.finish();
  });
  Request r("GET", server.base("http") + "/token");
  ml_http_job* job = net().http_start(&r.request, &r.result);
  ASSERT_NE(job, nullptr);
  ::usleep(500 * 1000);
  net().http_finish(job, 1);
  EXPECT_TRUE(r.result.ok) << r.result.error;
  EXPECT_EQ(r.received, "token");
  EXPECT_EQ(server.stop(), "");
  EXPECT_TRUE(quietWhileHeld);
  EXPECT_EQ(method, "GET");
}

TEST(TransportConnections, ADroppedRequestIsNeverSent) {
  Server server;
  bool requested = true;
  server.start([&requested](Server& s) {
    Conn conn = s.accept();
    try {
      readRequest(conn);
    } catch (const std::runtime_error&) {
      requested = false;  // the client ended with nothing sent
    }
  });
  Request r("GET", server.base("http") + "/token");
  ml_http_job* job = net().http_start(&r.request, &r.result);
  ASSERT_NE(job, nullptr);
  ::usleep(200 * 1000);
  net().http_finish(job, 0);
  EXPECT_EQ(r.received, "");
  EXPECT_EQ(server.stop(), "");
  EXPECT_FALSE(requested);
}

TEST(TransportConnections, AStartedRequestThatCannotConnectFailsWhenSent) {
  Server server;
  std::string address = server.base("http") + "/token";
  server.stop();  // nothing listens any more
  Request r("GET", address);
  ml_http_job* job = net().http_start(&r.request, &r.result);
  ASSERT_NE(job, nullptr);
  net().http_finish(job, 1);
  EXPECT_FALSE(r.result.ok);
  EXPECT_EQ(r.result.cause.kind, ML_CAUSE_REFUSED) << r.result.error;
}

}  // namespace
