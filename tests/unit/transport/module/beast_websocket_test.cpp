// The network module's WebSocket streams through its C table, against
// loopback servers.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "transport/module/proxy.h"
#include "transport/module/ws_url.h"
#include "transport_loopback.h"

namespace {

using namespace loopback;

// ---------------------------------------------------------------------------
// WebSocket streams

constexpr size_t kMaxMessage = 32u << 20;

struct WsClose {
  void operator()(ml_ws* ws) const { net().ws_close(ws); }
};
using Ws = std::unique_ptr<ml_ws, WsClose>;

// `pingMs`, `pongMs`: the stream's keep-alive (none by default).
Ws openWs(const std::string& url, std::string& error,
          size_t maxMessage = kMaxMessage, int* reportedOut = nullptr,
          ml_cause* causeOut = nullptr, long pingMs = 0, long pongMs = 0) {
  const ml_header headers[] = {{"Authorization", "Bearer tok"}};
  ml_ws_config config{};
  config.url = url.c_str();
  config.origin = "http://localhost/";
  config.headers = headers;
  config.header_count = 1;
  config.subprotocol = "wss";
  config.max_message = maxMessage;
  config.ping_interval_ms = pingMs;
  config.pong_timeout_ms = pongMs;
  char text[1024] = "untouched";
  int reported = -1;
  ml_cause cause{};
  cause.kind = -1;
  ml_ws* ws = net().ws_open(&config, text, sizeof text, &reported, &cause);
  error = text;
  if (reportedOut) *reportedOut = reported;
  if (causeOut) *causeOut = cause;
  return Ws(ws);
}

struct Received {
  int outcome;
  std::string data;
  std::string error;
};

Received receive(ml_ws* ws) {
  Received r;
  char text[1024] = "untouched";
  r.outcome = net().ws_receive(ws, appendTo, &r.data, nullptr, nullptr, text,
                               sizeof text);
  r.error = text;
  return r;
}

std::string acceptKey(const std::string& key) {
  std::string input = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(),
       digest);
  unsigned char out[64];
  int n = EVP_EncodeBlock(out, digest, SHA_DIGEST_LENGTH);
  return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
}

Message acceptUpgrade(Conn& conn, std::string_view protocol = "wss") {
  Message request = readRequest(conn);
  std::string answer =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
      "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
      acceptKey(request.get("Sec-WebSocket-Key")) + "\r\n";
  if (!protocol.empty()) {
    answer += "Sec-WebSocket-Protocol: " + std::string(protocol) + "\r\n";
  }
  conn.write(answer + "\r\n");
  return request;
}

enum Opcode : uint8_t {
  kContinuation = 0,
  kText = 1,
  kBinary = 2,
  kClose = 8,
  kPing = 9,
  kPong = 10
};

std::string frameHeader(uint8_t opcode, uint64_t len, bool fin = true) {
  std::string f(1, static_cast<char>((fin ? 0x80 : 0) | opcode));
  if (len < 126) {
    f += static_cast<char>(len);
  } else if (len <= 0xffff) {
    f += static_cast<char>(126);
    f += static_cast<char>(len >> 8);
    f += static_cast<char>(len & 0xff);
  } else {
    f += static_cast<char>(127);
    for (int i = 7; i >= 0; --i)
      f += static_cast<char>((len >> (8 * i)) & 0xff);
  }
  return f;
}

std::string frame(uint8_t opcode, std::string_view payload, bool fin = true) {
  return frameHeader(opcode, payload.size(), fin) + std::string(payload);
}

std::string closeFrame(uint16_t code) {
  std::string payload{static_cast<char>(code >> 8),
                      static_cast<char>(code & 0xff)};
  return frame(kClose, payload);
}

struct Frame {
  uint8_t opcode = 0;
  std::string payload;
  int closeCode() const {
    if (opcode != kClose || payload.size() < 2) return -1;
    return (static_cast<uint8_t>(payload[0]) << 8) |
           static_cast<uint8_t>(payload[1]);
  }
};

// Reads one frame from the client, which must mask it.
Frame readFrame(Conn& conn) {
  std::string h = conn.readExact(2);
  Frame f;
  f.opcode = static_cast<uint8_t>(h[0]) & 0x0f;
  if (!(static_cast<uint8_t>(h[1]) & 0x80)) {
    throw std::runtime_error("unmasked client frame");
  }
  uint64_t len = static_cast<uint8_t>(h[1]) & 0x7f;
  if (len >= 126) {
    std::string ext = conn.readExact(len == 126 ? 2 : 8);
    len = 0;
    for (char c : ext) len = (len << 8) | static_cast<uint8_t>(c);
  }
  std::string mask = conn.readExact(4);
  f.payload = conn.readExact(len);
  for (size_t i = 0; i < f.payload.size(); ++i) f.payload[i] ^= mask[i % 4];
  return f;
}

class TransportModuleWebSocket : public ::testing::Test {
 protected:
  TransportModuleWebSocket()
      : tls_(Pki::serverContext(pki().server)),
        trust_("SSL_CERT_FILE", pki().caFile),
        server_(tls_.get()) {}

  // No proxy from the machine's environment: each test sets its own.
  ScopedEnv noProxies_[8] = {ScopedEnv("https_proxy"), ScopedEnv("HTTPS_PROXY"),
                             ScopedEnv("all_proxy"),   ScopedEnv("ALL_PROXY"),
                             ScopedEnv("no_proxy"),    ScopedEnv("NO_PROXY"),
                             ScopedEnv("http_proxy"),  ScopedEnv("HTTP_PROXY")};

  std::string url(std::string_view target = "/") const {
    return server_.base("wss") + std::string(target);
  }

  // Opens a stream at `address` that the server accepts and closes cleanly
  // at once; keeps the upgrade request and the TLS server name it carried.
  void openThenClose(const std::string& address, Message& seen,
                     std::string& sni) {
    server_.start([&](Server& s) {
      Conn conn = s.accept();
      sni = conn.serverName();
      seen = acceptUpgrade(conn);
      conn.write(closeFrame(1000));
      readFrame(conn);
      conn.finish();
    });
    std::string error;
    Ws ws = openWs(address, error);
    ASSERT_TRUE(ws) << error;
    EXPECT_EQ(receive(ws.get()).outcome, ML_WS_ENDED);
    ws.reset();
    EXPECT_EQ(server_.stop(), "");
  }

  SslCtx tls_;
  ScopedEnv trust_;
  Server server_;
};

TEST_F(TransportModuleWebSocket,
       OpeningHandshakeCarriesExactlyTheGivenHeaders) {
  Message seen;
  std::string sni = "untouched";
  ASSERT_NO_FATAL_FAILURE(
      openThenClose(url("/prefix/v3/models/T%201/monitor?last=20"), seen, sni));

  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target, "/prefix/v3/models/T%201/monitor?last=20");
  EXPECT_EQ(seen.get("Host"), "127.0.0.1:" + std::to_string(server_.port()));
  EXPECT_EQ(seen.get("Origin"), "http://localhost/");
  EXPECT_EQ(seen.get("Authorization"), "Bearer tok");
  EXPECT_EQ(seen.get("Sec-WebSocket-Protocol"), "wss");
  EXPECT_EQ(seen.get("Sec-WebSocket-Version"), "13");
  EXPECT_EQ(lower(seen.get("Upgrade")), "websocket");
  EXPECT_EQ(seen.count("Sec-WebSocket-Key"), 1);
  EXPECT_EQ(seen.count("Connection"), 1);
  EXPECT_EQ(seen.headers.size(), 8u) << seen.head;
  EXPECT_EQ(sni, "");  // no server name for an address
}

TEST_F(TransportModuleWebSocket, MessagesArriveWholeAndAnyCloseCodeEnds) {
  const std::string big(1 << 20, 'b');
  Frame pong, closeReply;
  server_.start([&](Server& s) {
    Conn conn = s.accept();
    acceptUpgrade(conn);
    conn.write(frame(kText, "{\"status\":\"running\"}"));
    conn.write(frame(kPing, "are you there"));
    conn.write(frame(kText, "ab", false) + frame(kContinuation, "cd", false) +
               frame(kContinuation, "ef"));
    conn.write(frame(kBinary, std::string_view(big).substr(0, 1000), false));
    conn.write(frame(kContinuation, std::string_view(big).substr(1000)));
    conn.write(frame(kText, ""));
    pong = readFrame(conn);
    conn.write(closeFrame(4001));
    closeReply = readFrame(conn);
    conn.finish();
  });
  std::string error;
  Ws ws = openWs(url(), error);
  ASSERT_TRUE(ws) << error;
  Received r = receive(ws.get());
  EXPECT_EQ(r.outcome, ML_WS_MESSAGE);
  EXPECT_EQ(r.data, "{\"status\":\"running\"}");
  r = receive(ws.get());
  EXPECT_EQ(r.outcome, ML_WS_MESSAGE);
  EXPECT_EQ(r.data, "abcdef");
  r = receive(ws.get());
  EXPECT_EQ(r.outcome, ML_WS_MESSAGE);
  EXPECT_TRUE(r.data == big);
  r = receive(ws.get());
  EXPECT_EQ(r.outcome, ML_WS_MESSAGE);
  EXPECT_EQ(r.data, "");
  r = receive(ws.get());
  EXPECT_EQ(r.outcome, ML_WS_ENDED) << r.error;
  EXPECT_EQ(receive(ws.get()).outcome, ML_WS_ENDED);
  ws.reset();
  EXPECT_EQ(server_.stop(), "");
  EXPECT_EQ(pong.opcode, kPong);
  EXPECT_EQ(pong.payload, "are you there");
  EXPECT_EQ(closeReply.opcode, kClose);
}

// Without a close frame the stream did not end: it was cut, whether the
// TLS layer said goodbye or not.
TEST_F(TransportModuleWebSocket, ServerHangingUpBetweenMessagesIsACut) {
  for (bool politely : {true, false}) {
    SCOPED_TRACE(politely ? "TLS close_notify" : "bare FIN");
    Server server(tls_.get());
    server.start([&](Server& s) {
      Conn conn = s.accept();
      acceptUpgrade(conn);
      conn.write(frame(kText, "last words"));
      politely ? conn.finish() : conn.drop();
    });
    std::string error;
    Ws ws = openWs(server.base("wss") + "/", error);
    ASSERT_TRUE(ws) << error;
    EXPECT_EQ(receive(ws.get()).data, "last words");
    Received r = receive(ws.get());
    EXPECT_EQ(r.outcome, ML_WS_CUT) << r.error;
    EXPECT_EQ(r.error, "the connection ended without a close frame");
    EXPECT_EQ(receive(ws.get()).outcome, ML_WS_ENDED);
    ws.reset();
    EXPECT_EQ(server.stop(), "");
  }
}

// A silent server gets a ping after every interval of silence, and
// answering it keeps the stream open for as long as the server likes.
TEST_F(TransportModuleWebSocket, PingsKeepASilentStreamOpen) {
  std::vector<Frame> seen;
  server_.start([&](Server& s) {
    Conn conn = s.accept();
    acceptUpgrade(conn);
    for (int i = 0; i < 3; ++i) {
      seen.push_back(readFrame(conn));
      conn.write(frame(kPong, seen.back().payload));
    }
    conn.write(frame(kText, "still here"));
    conn.write(closeFrame(1000));
    while (readFrame(conn).opcode != kClose) {
    }
    conn.finish();
  });
  std::string error;
  // Pings every 100 ms; each answered well within the 300 ms allowed.
  Ws ws = openWs(url(), error, kMaxMessage, nullptr, nullptr, 100, 300);
  ASSERT_TRUE(ws) << error;
  Received r = receive(ws.get());
  EXPECT_EQ(r.outcome, ML_WS_MESSAGE) << r.error;
  EXPECT_EQ(r.data, "still here");
  r = receive(ws.get());
  EXPECT_EQ(r.outcome, ML_WS_ENDED) << r.error;
  ws.reset();
  EXPECT_EQ(server_.stop(), "");
  ASSERT_EQ(seen.size(), 3u);
  for (const Frame& f : seen) EXPECT_EQ(f.opcode, kPing);
}

// A server that answers nothing within the bound after a ping has gone
// away, whatever its connection still says: the stream was cut.
TEST_F(TransportModuleWebSocket, UnansweredPingIsACut) {
  int pings = 0;
  server_.start([&](Server& s) {
    Conn conn = s.accept();
    acceptUpgrade(conn);
    try {
      while (readFrame(conn).opcode == kPing) ++pings;
    } catch (const std::exception&) {
      // the client gave up and went away
    }
    conn.drop();
  });
  std::string error;
  Ws ws = openWs(url(), error, kMaxMessage, nullptr, nullptr, 100, 1000);
  ASSERT_TRUE(ws) << error;
  Received r = receive(ws.get());
  EXPECT_EQ(r.outcome, ML_WS_CUT) << r.error;
  EXPECT_EQ(r.error, "the server did not answer a ping within 1 s");
  ws.reset();
  EXPECT_EQ(server_.stop(), "");
  EXPECT_GE(pings, 2);  // pings go on while the answer is awaited
}

// A stream that breaks while a message is read fails the read and says why.
TEST_F(TransportModuleWebSocket, BrokenStreamFailsTheRead) {
  struct Case {
    const char* what;
    // What the server does once the stream is open; returns the code of the
    // close frame it read from the client, 0 when it read none.
    std::function<int(Conn&)> script;
    const char* says;  // in the error ("": any error)
    int closeCode;
    int outcome;  // ML_WS_BROKEN when the connection itself broke
  } cases[] = {
      {"connection lost inside a frame",
       [](Conn& conn) {
         conn.write(frameHeader(kText, 100) + "0123456789");
         conn.drop();
         return 0;
       },
       "in the middle of a message", 0, ML_WS_BROKEN},
      {"reset connection",
       [](Conn& conn) {
         conn.reset();
         return 0;
       },
       "", 0, ML_WS_BROKEN},
      {"message over the limit",
       [](Conn& conn) {
         // 33 MiB announced; the client gives up on the header alone.
         conn.write(frameHeader(kBinary, 33u << 20) + std::string(1024, 'x'));
         int code = readFrame(conn).closeCode();
         conn.finish();
         return code;
       },
       "33554432", 1009, ML_WS_FAILED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::promise<void> opened;
    int closeCode = -1;
    Server server(tls_.get());
    server.start([&](Server& s) {
      Conn conn = s.accept();
      acceptUpgrade(conn);
      opened.get_future().wait();
      closeCode = c.script(conn);
    });
    std::string error;
    Ws ws = openWs(server.base("wss") + "/", error);
    opened.set_value();
    ASSERT_TRUE(ws) << error;
    Received r = receive(ws.get());
    EXPECT_EQ(r.outcome, c.outcome) << r.error;
    EXPECT_NE(r.error, "");
    EXPECT_TRUE(contains(r.error, c.says)) << r.error;
    EXPECT_FALSE(contains(r.error, "close 1000 (normal)")) << r.error;
    ws.reset();
    EXPECT_EQ(server.stop(), "");
    EXPECT_EQ(closeCode, c.closeCode);
  }
}

TEST_F(TransportModuleWebSocket, LimitCountsTheWholeFragmentedMessage) {
  server_.start([](Server& s) {
    Conn conn = s.accept();
    acceptUpgrade(conn);
    conn.write(frame(kText, std::string(600, 'a'), false) +
               frame(kContinuation, std::string(400, 'a')));
    conn.write(frame(kText, std::string(600, 'a'), false) +
               frame(kContinuation, std::string(401, 'a')));
    readFrame(conn);
    conn.finish();
  });
  std::string error;
  Ws ws = openWs(url(), error, 1000);
  ASSERT_TRUE(ws) << error;
  Received r = receive(ws.get());
  EXPECT_EQ(r.outcome, ML_WS_MESSAGE) << r.error;
  EXPECT_EQ(r.data.size(), 1000u);
  EXPECT_EQ(receive(ws.get()).outcome, ML_WS_FAILED);
  ws.reset();
  EXPECT_EQ(server_.stop(), "");
}

TEST_F(TransportModuleWebSocket, ClosingSendsANormalCloseFrame) {
  Frame closing;
  server_.start([&](Server& s) {
    Conn conn = s.accept();
    acceptUpgrade(conn);
    conn.write(frame(kText, "one"));
    closing = readFrame(conn);
    conn.write(closeFrame(1000));
    conn.finish();
  });
  std::string error;
  Ws ws = openWs(url(), error);
  ASSERT_TRUE(ws) << error;
  EXPECT_EQ(receive(ws.get()).data, "one");
  ws.reset();
  EXPECT_EQ(server_.stop(), "");
  EXPECT_EQ(closing.closeCode(), 1000);
}

// An answer that is not the upgrade asked for fails the open and says why.
TEST_F(TransportModuleWebSocket, UnfitAnswerFailsTheOpen) {
  struct Case {
    const char* answer;
    std::function<void(Conn&)> script;
    const char* reason;
  } cases[] = {
      {"another subprotocol",
       [](Conn& conn) {
         acceptUpgrade(conn, "chat");
         conn.waitForEnd();
       },
       "chat"},
      {"a refused upgrade",
       [](Conn& conn) {
         readRequest(conn);
         conn.write(reply(401, "{\"errors\":[]}"));
         conn.finish();
       },
       "401"},
  };
  for (const auto& c : cases) {
    Server server(tls_.get());
    server.start([&c](Server& s) {
      Conn conn = s.accept();
      c.script(conn);
    });
    std::string error;
    Ws ws = openWs(server.base("wss") + "/", error);
    EXPECT_FALSE(ws) << c.answer;
    EXPECT_TRUE(contains(error, c.reason)) << c.answer << ": " << error;
    EXPECT_EQ(server.stop(), "") << c.answer;
  }
}

TEST_F(TransportModuleWebSocket, UntrustedCertificateFailsTheOpen) {
  ScopedEnv distrust("SSL_CERT_FILE", pki().otherCaFile);
  server_.start([](Server& s) { s.accept(); });
  std::string error;
  ml_cause cause{};
  Ws ws = openWs(url(), error, kMaxMessage, nullptr, &cause);
  EXPECT_FALSE(ws);
  EXPECT_TRUE(contains(error, "certificate")) << error;
  EXPECT_EQ(cause.kind, ML_CAUSE_CERTIFICATE);
  server_.stop();  // its TLS accept fails, as it should
}

TEST_F(TransportModuleWebSocket, CertificateForAnotherNameFailsTheOpen) {
  SslCtx wrong = Pki::serverContext(pki().wrongName);
  Server server(wrong.get());
  server.start([](Server& s) { s.accept(); });
  std::string error;
  Ws ws = openWs(server.base("wss") + "/", error);
  EXPECT_FALSE(ws);
  EXPECT_TRUE(contains(lower(error), "mismatch")) << error;
  server.stop();
}

TEST_F(TransportModuleWebSocket, HostNameIsSentAndVerified) {
  std::string sni;
  Message seen;
  ASSERT_NO_FATAL_FAILURE(openThenClose(
      "wss://localhost:" + std::to_string(server_.port()) + "/m", seen, sni));
  EXPECT_EQ(sni, "localhost");
  EXPECT_EQ(seen.get("Host"), "localhost:" + std::to_string(server_.port()));
}

TEST(TransportModuleWsUrl, SplitsStreamAddresses) {
  using transport::module::parseWsUrl;
  struct Case {
    const char* url;
    const char *host, *port, *hostHeader, *target;
    bool ipLiteral;
  } cases[] = {
      {"wss://ml.example.com/v3/models/T/monitor?last=5", "ml.example.com",
       "443", "ml.example.com", "/v3/models/T/monitor?last=5", false},
      {"wss://[::1]:8443//v3/x#frag", "::1", "8443", "[::1]:8443", "//v3/x",
       true},
      {"wss://10.0.0.1?x=1", "10.0.0.1", "443", "10.0.0.1", "/?x=1", true},
  };
  std::string error;
  for (const auto& c : cases) {
    auto url = parseWsUrl(c.url, error);
    ASSERT_TRUE(url) << c.url << ": " << error;
    EXPECT_EQ(url->host, c.host) << c.url;
    EXPECT_EQ(url->port, c.port) << c.url;
    EXPECT_EQ(url->hostHeader, c.hostHeader) << c.url;
    EXPECT_EQ(url->target, c.target) << c.url;
    EXPECT_EQ(url->ipLiteral, c.ipLiteral) << c.url;
  }

  for (const char* bad : {"https://h/", "wss://", "wss://h:0/", "wss://h:x/",
                          "wss://u:p@h/", "wss://h/a b", "wss://[::1/"}) {
    EXPECT_FALSE(parseWsUrl(bad, error)) << bad;
    EXPECT_NE(error, "") << bad;
  }
}

TEST(TransportModuleWsUrl, UnusableAddressFailsTheOpen) {
  std::string error;
  Ws ws = openWs("wss://", error);
  EXPECT_FALSE(ws);
  EXPECT_NE(error, "");
}

// ---------------------------------------------------------------------------
// Streams through an HTTP proxy (CONNECT), chosen from the environment

// A proxy on loopback that answers CONNECT with `answer` and, when that is
// a 2xx, serves the stream itself inside the tunnel: TLS with the server
// certificate, the upgrade, a close frame.
class TunnelProxy {
 public:
  explicit TunnelProxy(
      std::string answer = "HTTP/1.1 200 Connection established\r\n\r\n")
      : tls_(Pki::serverContext(pki().server)) {
    server_.start([this, answer = std::move(answer)](Server& s) {
      Conn conn = s.accept();
      connect = readRequest(conn);
      conn.write(answer);
      if (answer.rfind("HTTP/1.1 2", 0) != 0) {
        conn.finish();
        return;
      }
      conn.startTls(tls_.get());
      sni = conn.serverName();
      upgrade = acceptUpgrade(conn);
      conn.write(closeFrame(1000));
      readFrame(conn);
      conn.finish();
    });
  }
  std::string address() const {
    return "http://127.0.0.1:" + std::to_string(server_.port());
  }
  std::string stop() { return server_.stop(); }

  Message connect, upgrade;
  std::string sni = "untouched";

 private:
  SslCtx tls_;
  Server server_;
};

TEST_F(TransportModuleWebSocket,
       StreamIsTunnelledThroughTheProxyOfTheEnvironment) {
  TunnelProxy proxy;
  // Credentials percent-decoded; the stream host and port as in the address.
  ScopedEnv setting("https_proxy",
                    "http://us%65r:p%40ss:w@127.0.0.1:" +
                        proxy.address().substr(proxy.address().rfind(':') + 1));
  std::string error;
  int reported = -1;
  Ws ws = openWs("wss://localhost:9443/v3/models/T/monitor", error, kMaxMessage,
                 &reported);
  ASSERT_TRUE(ws) << error;
  EXPECT_EQ(reported, 0);
  EXPECT_EQ(receive(ws.get()).outcome, ML_WS_ENDED);
  ws.reset();
  EXPECT_EQ(proxy.stop(), "");
  EXPECT_EQ(proxy.connect.method, "CONNECT");
  EXPECT_EQ(proxy.connect.target, "localhost:9443");
  EXPECT_EQ(proxy.connect.get("Host"), "localhost:9443");
  // "user:p@ss:w" in Base64
  EXPECT_EQ(proxy.connect.get("Proxy-Authorization"), "Basic dXNlcjpwQHNzOnc=");
  EXPECT_EQ(proxy.connect.headers.size(), 2u) << proxy.connect.head;
  // TLS and the handshake go to the stream's host, through the tunnel.
  EXPECT_EQ(proxy.sni, "localhost");
  EXPECT_EQ(proxy.upgrade.target, "/v3/models/T/monitor");
  EXPECT_EQ(proxy.upgrade.get("Host"), "localhost:9443");
  EXPECT_EQ(proxy.upgrade.get("Authorization"), "Bearer tok");
  EXPECT_EQ(proxy.upgrade.count("Proxy-Authorization"), 0);
}

TEST_F(TransportModuleWebSocket, ProxyVariablesAreReadInLibcurlsOrder) {
  for (const char* name : {"HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    SCOPED_TRACE(name);
    TunnelProxy proxy;
    ScopedEnv setting(name, proxy.address());
    std::string error;
    Ws ws = openWs("wss://127.0.0.1:8443/m", error);
    ASSERT_TRUE(ws) << error;
    ws.reset();
    EXPECT_EQ(proxy.stop(), "");
    EXPECT_EQ(proxy.connect.target, "127.0.0.1:8443");
    EXPECT_EQ(proxy.connect.count("Proxy-Authorization"), 0);
  }
}

TEST_F(TransportModuleWebSocket, NoProxyGoesDirect) {
  // The proxy named would refuse every connection.
  Server closed;
  std::string deadProxy = closed.base("http");
  closed.stop();
  ScopedEnv setting("https_proxy", deadProxy);
  for (const char* list : {"127.0.0.1", "*", "example.com, 127.0.0.0/8"}) {
    SCOPED_TRACE(list);
    ScopedEnv bypass("no_proxy", list);
    Server direct(tls_.get());
    direct.start([](Server& s) {
      Conn conn = s.accept();
      acceptUpgrade(conn);
      conn.write(closeFrame(1000));
      readFrame(conn);
      conn.finish();
    });
    std::string error;
    Ws ws = openWs(direct.base("wss") + "/m", error);
    ASSERT_TRUE(ws) << error;
    EXPECT_EQ(receive(ws.get()).outcome, ML_WS_ENDED);
    ws.reset();
    EXPECT_EQ(direct.stop(), "");
  }
}

TEST_F(TransportModuleWebSocket, ProxyThatRefusesIsAReportedFailure) {
  struct Case {
    const char* answer;
    const char* credentials;
    std::vector<std::string> says;
    long status;  // in the cause
  } cases[] = {
      {"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n",
       "",
       {"refused the tunnel to 127.0.0.1:8443", "HTTP 403 Forbidden",
        "(from https_proxy)"},
       403},
      {"HTTP/1.1 407 Proxy Authentication Required\r\n"
       "Proxy-Authenticate: Basic realm=\"x\"\r\n\r\n",
       "",
       {"HTTP 407", "it wants credentials"},
       407},
      {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n",
       "u:secret@",
       {"HTTP 407", "did not accept the credentials"},
       407},
      {"HTTP/1.0 502 Bad Gateway\r\n\r\n", "", {"HTTP 502 Bad Gateway"}, 502},
      {"SSH-2.0-OpenSSH\r\n\r\n", "", {"that is not HTTP"}, 0},
      {"HTTP/1.1 200 OK\r\n\r\nearly", "", {"sent data before the tunnel"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    Server proxy;
    proxy.start([&c](Server& s) {
      Conn conn = s.accept();
      readRequest(conn);
      conn.write(c.answer);
      conn.finish();
    });
    std::string address = std::string("http://") + c.credentials +
                          "127.0.0.1:" + std::to_string(proxy.port());
    ScopedEnv setting("https_proxy", address);
    std::string error;
    int reported = -1;
    ml_cause cause{};
    Ws ws =
        openWs("wss://127.0.0.1:8443/m", error, kMaxMessage, &reported, &cause);
    EXPECT_FALSE(ws);
    EXPECT_EQ(proxy.stop(), "");
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(cause.kind, ML_CAUSE_PROXY);
    EXPECT_EQ(cause.proxy_status, c.status);
    EXPECT_TRUE(contains(
        error, "the proxy http://127.0.0.1:" + std::to_string(proxy.port())))
        << error;
    for (const auto& part : c.says) EXPECT_TRUE(contains(error, part)) << error;
    EXPECT_FALSE(contains(error, "secret")) << error;
  }
}

TEST_F(TransportModuleWebSocket, UnusableProxyIsAReportedFailure) {
  Server closed;
  std::string deadProxy = closed.base("http");
  closed.stop();
  struct Case {
    std::string setting;
    std::string says;
    int cause;
  } cases[] = {
      {deadProxy, "cannot connect to the proxy " + deadProxy,
       ML_CAUSE_PROXY_FAILED},
      {"https://u:secret@127.0.0.1:3128", "https:// proxy", ML_CAUSE_OTHER},
      {"socks4://127.0.0.1:1080", "socks4:// proxy", ML_CAUSE_OTHER},
      {"ftp://127.0.0.1:1080", "ftp:// proxy, which is not known",
       ML_CAUSE_OTHER},
      {"http://u:%zz@127.0.0.1:3128", "badly percent-encoded password",
       ML_CAUSE_OTHER},
      {"http://127.0.0.1:99999", "invalid port", ML_CAUSE_OTHER},
      {"http://:3128", "no usable host", ML_CAUSE_OTHER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    ScopedEnv setting("https_proxy", c.setting);
    std::string error;
    int reported = -1;
    ml_cause cause{};
    Ws ws =
        openWs("wss://127.0.0.1:8443/m", error, kMaxMessage, &reported, &cause);
    EXPECT_FALSE(ws);
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(cause.kind, c.cause);
    EXPECT_FALSE(contains(cause.reason, "secret")) << cause.reason;
    EXPECT_TRUE(contains(error, c.says)) << error;
    EXPECT_TRUE(contains(error, "https_proxy")) << error;
    EXPECT_FALSE(contains(error, "secret")) << error;
  }
}

TEST_F(TransportModuleWebSocket, DirectFailuresAreNotReported) {
  Server closed;
  std::string address = closed.base("wss") + "/m";
  closed.stop();
  std::string error;
  int reported = -1;
  ml_cause cause{};
  Ws ws = openWs(address, error, kMaxMessage, &reported, &cause);
  EXPECT_FALSE(ws);
  EXPECT_EQ(reported, 0);
  EXPECT_EQ(cause.kind, ML_CAUSE_REFUSED);
}

TEST(TransportModuleProxy, NoProxyListsMatchAsInLibcurl) {
  using transport::module::noProxyMatches;
  struct Case {
    const char* host;
    const char* list;
    bool match;
  } cases[] = {
      {"example.com", "example.com", true},
      {"www.example.com", "example.com", true},
      {"www.example.com", ".example.com", true},
      {"example.com", ".example.com", true},
      {"badexample.com", "example.com", false},
      {"example.com", "www.example.com", false},
      {"EXAMPLE.com", "example.COM", true},
      {"example.com.", "example.com", true},
      {"example.com", "example.com.", true},
      {"ml.test", "a.test, b.test,ml.test", true},
      {"ml.test", "a.test b.test\tml.test", true},
      {"ml.test", ",,,", false},
      {"ml.test", "*", true},
      {"ml.test", "*.test", false},  // no wildcards but the lone "*"
      {"ml.test", " * ", false},     // ... exactly
      {"ml.test", "", false},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.0/8", true},
      {"127.0.0.1", "10.0.0.0/8", false},
      {"127.0.0.1", "0.0.1", false},  // addresses are not tail-matched
      {"127.0.0.1", "localhost", false},
      {"127.0.0.2", "127.0.0.1", false},
      {"::1", "::1", true},
      {"::1", "[::1]", true},
      {"[::1]", "::1", true},
      {"::1", "0:0::1", true},  // the same address, written otherwise
      {"fd00::5", "fd00::/8", true},
      {"fe80::1", "fd00::/8", false},
      {"::1", "127.0.0.1", false},
      {"localhost", "127.0.0.1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(noProxyMatches(c.host, c.list), c.match)
        << "'" << c.host << "' against '" << c.list << "'";
  }
}

TEST(TransportModuleProxy, ProxyAddressesAreReadAsLibcurlReadsThem) {
  using transport::module::parseProxyUrl;
  struct Case {
    const char* url;
    const char *host, *port, *display;
    std::optional<std::string> user;
    const char* password;
  } cases[] = {
      {"http://proxy.corp:3128", "proxy.corp", "3128", "http://proxy.corp:3128",
       std::nullopt, ""},
      {"proxy.corp", "proxy.corp", "1080", "http://proxy.corp:1080",
       std::nullopt, ""},
      {"HTTP://proxy.corp:8080/", "proxy.corp", "8080",
       "http://proxy.corp:8080", std::nullopt, ""},
      {"http://a%20b:c%3Ad@proxy:1", "proxy", "1", "http://proxy:1", "a b",
       "c:d"},
      {"http://user@proxy:1", "proxy", "1", "http://proxy:1", "user", ""},
      {"http://u:p@ss@proxy:1", "proxy", "1", "http://proxy:1", "u", "p@ss"},
      {"http://[::1]:3128", "::1", "3128", "http://[::1]:3128", std::nullopt,
       ""},
  };
  for (const auto& c : cases) {
    auto proxy = parseProxyUrl(c.url, "https_proxy");
    EXPECT_EQ(proxy.host, c.host) << c.url;
    EXPECT_EQ(proxy.port, c.port) << c.url;
    EXPECT_EQ(proxy.display, c.display) << c.url;
    EXPECT_EQ(proxy.user, c.user) << c.url;
    EXPECT_EQ(proxy.password, c.password) << c.url;
    EXPECT_EQ(proxy.variable, "https_proxy");
  }
}

TEST(TransportModuleProxy, TheVariablesAreReadInLibcurlsOrder) {
  using transport::module::streamProxy;
  std::map<std::string, std::string> env;
  auto reader = [&env](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  auto chosen = [&](const char* host) -> std::string {
    auto proxy = streamProxy(host, reader);
    return proxy ? proxy->variable + " " + proxy->display : "direct";
  };
  EXPECT_EQ(chosen("ml.test"), "direct");
  env["ALL_PROXY"] = "p4:4";
  EXPECT_EQ(chosen("ml.test"), "ALL_PROXY http://p4:4");
  env["all_proxy"] = "p3:3";
  EXPECT_EQ(chosen("ml.test"), "all_proxy http://p3:3");
  env["HTTPS_PROXY"] = "p2:2";
  EXPECT_EQ(chosen("ml.test"), "HTTPS_PROXY http://p2:2");
  env["https_proxy"] = "p1:1";
  EXPECT_EQ(chosen("ml.test"), "https_proxy http://p1:1");
  env["https_proxy"] = "";  // empty is unset
  EXPECT_EQ(chosen("ml.test"), "HTTPS_PROXY http://p2:2");
  // http_proxy is for http addresses only
  env = {{"http_proxy", "p:1"}, {"HTTP_PROXY", "p:2"}};
  EXPECT_EQ(chosen("ml.test"), "direct");

  env = {{"https_proxy", "p:1"}, {"NO_PROXY", "ml.test"}};
  EXPECT_EQ(chosen("ml.test"), "direct");
  EXPECT_EQ(chosen("other.test"), "https_proxy http://p:1");
  // no_proxy wins over NO_PROXY; an empty one counts as unset
  env["no_proxy"] = "other.test";
  EXPECT_EQ(chosen("ml.test"), "https_proxy http://p:1");
  EXPECT_EQ(chosen("other.test"), "direct");
  env["no_proxy"] = "";
  EXPECT_EQ(chosen("ml.test"), "direct");
}

TEST(TransportModuleProxy, ConnectRequestNamesTheTargetWithItsPort) {
  using transport::module::connectRequest;
  using transport::module::parseProxyUrl;
  EXPECT_EQ(connectRequest(parseProxyUrl("p:1", "x"), "ml.test", "443"),
            "CONNECT ml.test:443 HTTP/1.1\r\nHost: ml.test:443\r\n\r\n");
  EXPECT_EQ(
      connectRequest(parseProxyUrl("http://Aladdin:open%20sesame@p:1", "x"),
                     "::1", "8443"),
      "CONNECT [::1]:8443 HTTP/1.1\r\nHost: [::1]:8443\r\n"
      "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n");
}

}  // namespace
