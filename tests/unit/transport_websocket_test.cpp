// The network module's WebSocket streams through its C table, against
// loopback servers.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "transport/module/ws_url.h"
#include "transport_loopback.h"

namespace {

using namespace loopback;

// ---------------------------------------------------------------------------
// WebSocket streams

constexpr size_t kMaxMessage = 32u << 20;

// Deleter for Ws: the stream is closed through the module's table when a Ws is reset or leaves
// scope. Tests reset before stopping the server, so any close frame the client sends reaches a
// server script that is still reading.
struct WsClose {
  void operator()(ml_ws* ws) const { net().ws_close(ws); }
};
using Ws = std::unique_ptr<ml_ws, WsClose>;

// Opens a stream with one Authorization header, a fixed origin, the "wss" subprotocol and a
// message cap. The error buffer starts as "untouched" so a test can see whether ws_open wrote into
// it. On failure the returned Ws is null.
Ws openWs(const std::string& url, std::string& error,
          size_t maxMessage = kMaxMessage) {
  const ml_header headers[] = {{"Authorization", "Bearer tok"}};
  // Zero-initialised so that every field not set below keeps its default.
  ml_ws_config config{};
  config.url = url.c_str();
  config.origin = "http://localhost/";
  config.headers = headers;
  config.header_count = 1;
  config.subprotocol = "wss";
  // The cap counts a whole message, with all its fragments, as
  // LimitCountsTheWholeFragmentedMessage checks with a cap of 1000.
  config.max_message = maxMessage;
  char text[1024] = "untouched";
  ml_ws* ws = net().ws_open(&config, text, sizeof text);
  error = text;
  return Ws(ws);
}

// The result of one ws_receive call: its outcome, the payload gathered during the call, and the
// error text.
struct Received {
  int outcome;
  std::string data;
  std::string error;
};

// Receives one message. r.data is passed as the context for appendTo, so fragments pile up in it,
// e.g. "ab", "cd" and "ef" arrive as "abcdef". The buffer preset to "untouched" shows whether an
// error was written.
Received receive(ml_ws* ws) {
  Received r;
  char text[1024] = "untouched";
  r.outcome = net().ws_receive(ws, appendTo, &r.data, text, sizeof text);
  r.error = text;
  return r;
}

// Computes the Sec-WebSocket-Accept value: the SHA-1 of the key with the handshake's fixed GUID
// appended, then base64-encoded. The 20 digest bytes encode to 28 characters plus a NUL, well
// inside the 64-byte buffer.
std::string acceptKey(const std::string& key) {
  std::string input = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(),
       digest);
  unsigned char out[64];
  int n = EVP_EncodeBlock(out, digest, SHA_DIGEST_LENGTH);
  return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
}

// Server half of the opening handshake. It reads the upgrade request and answers 101 with the
// accept value the client will check. It names `protocol` unless that is empty, and returns the
// request so tests can inspect its headers.
Message acceptUpgrade(Conn& conn, std::string_view protocol = "wss") {
  Message request = readRequest(conn);
  std::string answer =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
      "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
      acceptKey(request.get("Sec-WebSocket-Key")) + "\r\n";
  if (!protocol.empty()) {
    answer += "Sec-WebSocket-Protocol: " + std::string(protocol) + "\r\n";
  }
  // The extra CRLF ends the header block, after the optional protocol line.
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

// Builds an unmasked server frame header: the FIN bit with the opcode, then the length. A length
// of 20 fits in one byte. A length of 1000 becomes 126 followed by 0x03 0xe8. A length of 33u <<
// 20 (34603008) exceeds 0xffff, so it becomes 127 followed by eight big-endian bytes.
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

// The close payload is the status code in two big-endian bytes; for 1009 these are 0x03 0xf1.
std::string closeFrame(uint16_t code) {
  std::string payload{static_cast<char>(code >> 8),
                      static_cast<char>(code & 0xff)};
  return frame(kClose, payload);
}

struct Frame {
  uint8_t opcode = 0;
  std::string payload;
  // Gives -1 for any frame that is not a close, and for a close that carries no code.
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
  // The top bit of the second byte is the mask flag, and a client must set it. The low seven bits
  // are the length, where 126 and 127 mean that 2 or 8 extended length bytes follow.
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
  // Unmasking XORs each payload byte with the four-byte key in turn: bytes 0, 4, 8… use key byte
  // 0, and so on.
  for (size_t i = 0; i < f.payload.size(); ++i) f.payload[i] ^= mask[i % 4];
  return f;
}

// Members are built in declaration order. server_ takes tls_.get(), so tls_ must stay declared
// before server_. trust_ points SSL_CERT_FILE at the test CA for the fixture's lifetime, which
// lets the client verify the server's certificate.
class TransportModuleWebSocket : public ::testing::Test {
 protected:
  TransportModuleWebSocket()
      : tls_(Pki::serverContext(pki().server)),
        trust_("SSL_CERT_FILE", pki().caFile),
        server_(tls_.get()) {}

  std::string url(std::string_view target = "/") const {
    return server_.base("wss") + std::string(target);
  }

  // Opens a stream at `address` that the server accepts and closes cleanly
  // at once; keeps the upgrade request and the TLS server name it carried.
  void openThenClose(const std::string& address, Message& seen,
                     std::string& sni) {
    // The server name is read before the handshake because SNI arrives in the TLS hello. After
    // sending close 1000, the script waits for the client's close frame before finishing.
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
    // A close received from the server ends the stream with ML_WS_ENDED, not with a message.
    EXPECT_EQ(receive(ws.get()).outcome, ML_WS_ENDED);
    ws.reset();
    EXPECT_EQ(server_.stop(), "");
  }

  SslCtx tls_;
  ScopedEnv trust_;
  Server server_;
};

// The target goes out exactly as given, keeping %20 and the query. The eight headers expected are
// Host, Origin, Authorization, Sec-WebSocket-Protocol, Sec-WebSocket-Version, Upgrade,
// Sec-WebSocket-Key and Connection; anything added would change the count.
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

// The server sends a text, a ping, a text in three fragments, 1 MiB of binary in two fragments and
// an empty text. It then waits for the pong and closes with the unusual code 4001. The client must
// deliver four messages, answer the ping instead of delivering it, and treat 4001 as an end like
// any other close.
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
    // The pong is read only after every frame has been written, so the client answers the ping
    // while it receives the later messages.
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
  // Uses EXPECT_TRUE so that a mismatch does not print two megabyte-long strings.
  EXPECT_TRUE(r.data == big);
  r = receive(ws.get());
  EXPECT_EQ(r.outcome, ML_WS_MESSAGE);
  EXPECT_EQ(r.data, "");
  r = receive(ws.get());
  EXPECT_EQ(r.outcome, ML_WS_ENDED) << r.error;
  // Once a stream has ended, a further receive reports ML_WS_ENDED again.
  EXPECT_EQ(receive(ws.get()).outcome, ML_WS_ENDED);
  ws.reset();
  EXPECT_EQ(server_.stop(), "");
  EXPECT_EQ(pong.opcode, kPong);
  EXPECT_EQ(pong.payload, "are you there");
  EXPECT_EQ(closeReply.opcode, kClose);
}

TEST_F(TransportModuleWebSocket, ServerHangingUpBetweenMessagesEndsTheStream) {
  // Each pass uses a server of its own. Whether the TLS session is closed properly or the socket
  // just drops, a hang-up that falls between whole messages counts as an end, not a failure.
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
    EXPECT_EQ(r.outcome, ML_WS_ENDED) << r.error;
    ws.reset();
    EXPECT_EQ(server.stop(), "");
  }
}

TEST_F(TransportModuleWebSocket, ConnectionLostInsideAFrameIsAFailure) {
  server_.start([](Server& s) {
    Conn conn = s.accept();
    acceptUpgrade(conn);
    // The header announces 100 bytes, but only 10 follow before the drop. The failure text must
    // not read like a normal close.
    conn.write(frameHeader(kText, 100) + "0123456789");
    conn.drop();
  });
  std::string error;
  Ws ws = openWs(url(), error);
  ASSERT_TRUE(ws) << error;
  Received r = receive(ws.get());
  EXPECT_EQ(r.outcome, ML_WS_FAILED);
  EXPECT_NE(r.error, "");
  EXPECT_FALSE(contains(r.error, "close 1000 (normal)"));
  ws.reset();
  EXPECT_EQ(server_.stop(), "");
}

TEST_F(TransportModuleWebSocket, ResetConnectionIsAFailure) {
  // The reset waits until ws_open has returned, so it hits the open stream rather than the
  // handshake.
  std::promise<void> opened;
  server_.start([&](Server& s) {
    Conn conn = s.accept();
    acceptUpgrade(conn);
    opened.get_future().wait();
    conn.reset();
  });
  std::string error;
  Ws ws = openWs(url(), error);
  opened.set_value();
  ASSERT_TRUE(ws) << error;
  Received r = receive(ws.get());
  EXPECT_EQ(r.outcome, ML_WS_FAILED);
  EXPECT_NE(r.error, "");
  ws.reset();
  EXPECT_EQ(server_.stop(), "");
}

TEST_F(TransportModuleWebSocket, MessageOverTheLimitIsAFailure) {
  Frame closeReply;
  server_.start([&](Server& s) {
    Conn conn = s.accept();
    acceptUpgrade(conn);
    // 33 MiB announced; the client gives up on the header alone.
    conn.write(frameHeader(kBinary, 33u << 20) + std::string(1024, 'x'));
    closeReply = readFrame(conn);
    conn.finish();
  });
  std::string error;
  Ws ws = openWs(url(), error);
  ASSERT_TRUE(ws) << error;
  Received r = receive(ws.get());
  EXPECT_EQ(r.outcome, ML_WS_FAILED);
  EXPECT_TRUE(contains(r.error, "33554432")) << r.error;
  ws.reset();
  EXPECT_EQ(server_.stop(), "");
  EXPECT_EQ(closeReply.closeCode(), 1009);
}

// The cap is 1000. Fragments of 600 and 400 sum to exactly 1000 and pass. Fragments of 600 and 401
// sum to 1001 and fail, even though neither fragment is over the cap alone.
TEST_F(TransportModuleWebSocket, LimitCountsTheWholeFragmentedMessage) {
  server_.start([](Server& s) {
    Conn conn = s.accept();
    acceptUpgrade(conn);
    conn.write(frame(kText, std::string(600, 'a'), false) +
               frame(kContinuation, std::string(400, 'a')));
    conn.write(frame(kText, std::string(600, 'a'), false) +
               frame(kContinuation, std::string(401, 'a')));
    // Takes the client's close frame after the failure before the script finishes.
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

// Resetting the Ws is what closes the stream: the client sends close 1000, and the server replies
// with its own close.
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
  // Each case gives a label, a server script, and text that the open error must contain.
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

// A second ScopedEnv over the fixture's trust_ points SSL_CERT_FILE at a CA that did not sign the
// server's certificate, only for this test.
TEST_F(TransportModuleWebSocket, UntrustedCertificateFailsTheOpen) {
  ScopedEnv distrust("SSL_CERT_FILE", pki().otherCaFile);
  server_.start([](Server& s) { s.accept(); });
  std::string error;
  Ws ws = openWs(url(), error);
  EXPECT_FALSE(ws);
  EXPECT_TRUE(contains(error, "certificate")) << error;
  server_.stop();  // its TLS accept fails, as it should
}

// The server presents a certificate issued for another name. The error is lowered before the
// search so that any case of "mismatch" matches.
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

// With a name instead of an address, the name goes out as SNI and in the Host header with the
// port. The address test expects an empty SNI.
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
  // In the cases, a port left out defaults to 443 and is then left out of hostHeader. IPv6
  // brackets are removed from host but kept in hostHeader. A fragment is dropped, an empty path
  // becomes "/", and both IPv4 and IPv6 literals set ipLiteral.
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

  // Refused inputs, in order: another scheme, no host, port 0, a non-numeric port, user info, a
  // space in the path, and an unclosed bracket.
  for (const char* bad : {"https://h/", "wss://", "wss://h:0/", "wss://h:x/",
                          "wss://u:p@h/", "wss://h/a b", "wss://[::1/"}) {
    EXPECT_FALSE(parseWsUrl(bad, error)) << bad;
    EXPECT_NE(error, "") << bad;
  }
}

// An address that parseWsUrl refuses makes ws_open return null with an error message.
TEST(TransportModuleWsUrl, UnusableAddressFailsTheOpen) {
  std::string error;
  Ws ws = openWs("wss://", error);
  EXPECT_FALSE(ws);
  EXPECT_NE(error, "");
}

}  // namespace
