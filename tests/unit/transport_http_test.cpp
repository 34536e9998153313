// The network module's HTTP calls through its C table, against loopback
// servers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "transport/module/sigv4_query.h"
#include "transport_loopback.h"

namespace {

using namespace loopback;

// ---------------------------------------------------------------------------
// HTTP calls through the module

size_t refuse(void*, const char*, size_t) { return 0; }

// Answers one request with `answer` and keeps the request in `seen`.
void answerOnce(Server& server, Message& seen, std::string answer) {
  server.start([&seen, answer = std::move(answer)](Server& s) {
    Conn conn = s.accept();
    seen = readRequest(conn);
    conn.write(answer);
    conn.finish();
  });
}

struct Call {
  Call(const char* method, std::string address) : url(std::move(address)) {
    request.method = method;
    request.sink = appendTo;
    request.sink_ctx = &received;
    request.follow_redirects = 1;
  }
  Call& header(const char* name, const char* value) {
    headers.push_back(ml_header{name, value});
    return *this;
  }
  int perform() {
    request.url = url.c_str();
    request.headers = headers.data();
    request.header_count = headers.size();
    return net().http_perform(&request, &result);
  }

  std::string url;
  std::vector<ml_header> headers;
  ml_http_request request{};
  ml_http_result result{};
  std::string received;
};

TEST(TransportModuleHttp, GetDeliversBodyStatusAndOnlyTheGivenHeaders) {
  Server server;
  Message seen;
  answerOnce(server, seen, reply(404, "no such thing"));
  Call call("GET", server.base("http") + "/v3/things?x=1");
  call.header("Authorization", "Bearer tok")
      .header("X-Qorix-User-Client", "CLI");
  call.request.body = "";  // as the loader passes it; a GET sends none
  EXPECT_EQ(call.perform(), 1) << call.result.error;
  EXPECT_EQ(server.stop(), "");

  EXPECT_EQ(call.result.status, 404);
  EXPECT_EQ(call.received, "no such thing");
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target, "/v3/things?x=1");
  EXPECT_EQ(seen.get("Authorization"), "Bearer tok");
  EXPECT_EQ(seen.get("X-Qorix-User-Client"), "CLI");
  EXPECT_EQ(seen.headers.size(), 3u) << seen.head;  // and Host
  EXPECT_EQ(seen.count("Host"), 1);
}

TEST(TransportModuleHttp, PutStreamsAFileBodyByteForByte) {
  TempDir dir;
  std::string content(3 << 20, '\0');
  for (size_t i = 0; i < content.size(); ++i) {
    content[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  }
  std::string path = dir.file("archive.zip");
  writeFile(path, content);

  Server server;
  Message seen;
  answerOnce(server, seen, reply(201, "{}"));
  Call call("PUT", server.base("http") + "/v3/content");
  call.header("Content-Type", "application/octet-stream");
  call.request.body_file = path.c_str();
  struct Seen {
    unsigned long long upDone = 0, upTotal = 0;
  } progress;
  call.request.progress = [](void* ctx, unsigned long long, unsigned long long,
                             unsigned long long upDone,
                             unsigned long long upTotal) {
    auto* p = static_cast<Seen*>(ctx);
    p->upDone = std::max(p->upDone, upDone);
    p->upTotal = upTotal;
    return 0;
  };
  call.request.progress_ctx = &progress;
  EXPECT_EQ(call.perform(), 1) << call.result.error;
  EXPECT_EQ(server.stop(), "");

  EXPECT_EQ(call.result.status, 201);
  EXPECT_EQ(seen.method, "PUT");
  EXPECT_EQ(seen.get("Content-Length"), std::to_string(content.size()));
  EXPECT_EQ(seen.count("Content-Type"), 1);
  EXPECT_EQ(seen.get("Content-Type"), "application/octet-stream");
  EXPECT_EQ(seen.count("Expect"), 0);
  EXPECT_EQ(seen.count("Transfer-Encoding"), 0);
  EXPECT_EQ(seen.count("Accept"), 0);
  EXPECT_TRUE(seen.body == content);
  EXPECT_EQ(progress.upDone, content.size());
  EXPECT_EQ(progress.upTotal, content.size());
}

TEST(TransportModuleHttp, InMemoryBodiesGoAsGivenForEachMethod) {
  struct Case {
    const char* method;
    const char* body;  // null: none
    const char* contentType;
  };
  const std::vector<Case> cases = {
      {"POST", "{\"a\":1}", "application/json"},
      {"POST", "", nullptr},
      {"PATCH", "[{\"op\":\"remove\"}]", "application/json-patch+json"},
      {"PUT", "plain", "text/plain"},
      {"PUT", "", nullptr},
      {"DELETE", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " '" + (c.body ? c.body : "-") + "'");
    Server server;
    Message seen;
    answerOnce(server, seen, reply(200, "ok"));
    Call call(c.method, server.base("http") + "/v3/x");
    if (c.contentType) call.header("Content-Type", c.contentType);
    if (c.body) {
      call.request.body = c.body;
      call.request.body_len = std::strlen(c.body);
    }
    EXPECT_EQ(call.perform(), 1) << call.result.error;
    EXPECT_EQ(server.stop(), "");
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.body, c.body ? c.body : "");
    EXPECT_EQ(seen.count("Content-Length"), c.body ? 1 : 0) << seen.head;
    EXPECT_EQ(seen.count("Content-Type"), c.contentType ? 1 : 0) << seen.head;
    if (c.contentType) {
      EXPECT_EQ(seen.get("Content-Type"), c.contentType);
    }
    EXPECT_EQ(seen.count("Expect") + seen.count("Accept"), 0) << seen.head;
  }
}

TEST(TransportModuleHttp, BasicAuthentication) {
  Server server;
  Message seen;
  answerOnce(server, seen, reply(200, "{\"token\":\"t\"}"));
  Call call("GET", server.base("http") + "/v3/identity/token");
  call.request.basic_user = "user";
  call.request.basic_password = "pa:ss";
  EXPECT_EQ(call.perform(), 1) << call.result.error;
  EXPECT_EQ(server.stop(), "");
  EXPECT_EQ(seen.get("Authorization"), "Basic dXNlcjpwYTpzcw==");
}

// A body cut short is never a success, however the connection ends.
TEST(TransportModuleHttp, BodyShorterThanItsLengthIsAFailure) {
  for (bool reset : {false, true}) {
    Server server;
    server.start([reset](Server& s) {
      Conn conn = s.accept();
      readRequest(conn);
      conn.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b");
      if (reset) {
        conn.reset();
      } else {
        conn.finish();
      }
    });
    Call call("GET", server.base("http") + "/");
    EXPECT_EQ(call.perform(), 0) << "reset " << reset;
    EXPECT_EQ(server.stop(), "");
    EXPECT_EQ(call.result.ok, 0) << "reset " << reset;
    EXPECT_STRNE(call.result.error, "") << "reset " << reset;
  }
}

TEST(TransportModuleHttp, RefusingSinkAbortsTheTransfer) {
  Server server;
  server.start([](Server& s) {
    Conn conn = s.accept();
    readRequest(conn);
    conn.write(reply(200, "some body"));
    conn.finish();
  });
  Call call("GET", server.base("http") + "/");
  call.request.sink = refuse;
  EXPECT_EQ(call.perform(), 0);
  EXPECT_EQ(server.stop(), "");
  EXPECT_TRUE(contains(call.result.error, "refused")) << call.result.error;
}

TEST(TransportModuleHttp, RefusedConnectionIsAFailureWithReason) {
  // A bound socket that does not listen answers a connection with a reset.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  Call call("GET",
            "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/");
  EXPECT_EQ(call.perform(), 0);
  ::close(fd);
  EXPECT_EQ(call.result.status, 0);
  EXPECT_TRUE(contains(call.result.error, "connect")) << call.result.error;
}

TEST(TransportModuleHttp, TimeLimitIsHonoured) {
  Server server;
  server.start([](Server& s) {
    Conn conn = s.accept();
    readRequest(conn);
    conn.waitForEnd();  // never answers
  });
  Call call("GET", server.base("http") + "/slow");
  call.request.timeout_ms = 100;
  EXPECT_EQ(call.perform(), 0);
  EXPECT_EQ(server.stop(), "");
  EXPECT_TRUE(contains(lower(call.result.error), "timeout"))
      << call.result.error;
}

// Redirects stay with credentials on the same host and port; a redirect
// elsewhere (another port is another origin) must not carry them.
void checkRedirect(bool basic) {
  SCOPED_TRACE(basic ? "basic credentials" : "bearer header");
  Server elsewhere;
  Message other;
  answerOnce(elsewhere, other, reply(200, "arrived"));
  Server origin;
  Message first, second;
  origin.start([&](Server& s) {
    Conn a = s.accept();
    first = readRequest(a);
    a.write(reply(302, "", "Location: /same\r\n"));
    a.finish();
    Conn b = s.accept();
    second = readRequest(b);
    b.write(
        reply(307, "", "Location: " + elsewhere.base("http") + "/other\r\n"));
    b.finish();
  });
  Call call("GET", origin.base("http") + "/start");
  if (basic) {
    call.request.basic_user = "user";
    call.request.basic_password = "secret";
  } else {
    call.header("Authorization", "Bearer tok");
  }
  call.header("X-Qorix-User-Client", "CLI");
  EXPECT_EQ(call.perform(), 1) << call.result.error;
  EXPECT_EQ(origin.stop(), "");
  EXPECT_EQ(elsewhere.stop(), "");
  EXPECT_EQ(call.result.status, 200);
  EXPECT_EQ(call.received, "arrived");
  EXPECT_EQ(first.count("Authorization"), 1);
  EXPECT_EQ(second.target, "/same");
  EXPECT_EQ(second.count("Authorization"), 1);
  EXPECT_EQ(other.target, "/other");
  EXPECT_EQ(other.count("Authorization"), 0) << other.head;
  EXPECT_EQ(other.get("X-Qorix-User-Client"), "CLI");
}

TEST(TransportModuleHttp, CredentialsNeverFollowARedirectToAnotherOrigin) {
  checkRedirect(false);
  checkRedirect(true);
}

TEST(TransportModuleHttp, RedirectIsReturnedWhenNotFollowed) {
  Server server;
  server.start([](Server& s) {
    Conn conn = s.accept();
    readRequest(conn);
    conn.write(reply(302, "", "Location: /elsewhere\r\n"));
    conn.finish();
  });
  Call call("GET", server.base("http") + "/");
  call.request.follow_redirects = 0;
  EXPECT_EQ(call.perform(), 1) << call.result.error;
  EXPECT_EQ(server.stop(), "");
  EXPECT_EQ(call.result.status, 302);
}

// Each body chunk with the status the result held when it arrived.
struct StatusAtChunk {
  const ml_http_result* result = nullptr;
  std::vector<long> statuses;
  std::string received;

  static size_t sink(void* ctx, const char* data, size_t len) {
    auto* self = static_cast<StatusAtChunk*>(ctx);
    self->statuses.push_back(self->result->status);
    self->received.append(data, len);
    return len;
  }
};

TEST(TransportModuleHttp, StatusIsKnownBeforeTheBodyArrives) {
  std::string body(200000, 'x');  // in several chunks
  for (long status : {200L, 404L}) {
    Server server;
    server.start([&](Server& s) {
      Conn a = s.accept();
      readRequest(a);
      a.write(reply(302, "moved", "Location: /there\r\n"));
      a.finish();
      Conn b = s.accept();
      readRequest(b);
      b.write(reply(static_cast<int>(status), body));
      b.finish();
    });
    Call call("GET", server.base("http") + "/");
    StatusAtChunk seen;
    seen.result = &call.result;
    call.request.sink = StatusAtChunk::sink;
    call.request.sink_ctx = &seen;
    EXPECT_EQ(call.perform(), 1) << call.result.error;
    EXPECT_EQ(server.stop(), "");
    EXPECT_EQ(seen.received, body);  // the redirect's own body is not in it
    EXPECT_GT(seen.statuses.size(), 1u);
    EXPECT_EQ(seen.statuses, std::vector<long>(seen.statuses.size(), status));
  }
}

TEST(TransportModuleHttp, HttpsTrustsTheCertificateFileFromTheEnvironment) {
  SslCtx tls = Pki::serverContext(pki().server);
  Server server(tls.get());
  server.start([](Server& s) {
    Conn conn = s.accept();
    readRequest(conn);
    conn.write(reply(200, "secure"));
    conn.finish();
  });
  ScopedEnv trust("SSL_CERT_FILE", pki().caFile);
  Call call("GET", server.base("https") + "/");
  EXPECT_EQ(call.perform(), 1) << call.result.error;
  EXPECT_EQ(server.stop(), "");
  EXPECT_EQ(call.received, "secure");
}

TEST(TransportModuleHttp, HttpsRefusesAnUntrustedCertificate) {
  SslCtx tls = Pki::serverContext(pki().server);
  Server server(tls.get());
  server.start([](Server& s) { s.accept(); });
  ScopedEnv trust("SSL_CERT_FILE", pki().otherCaFile);
  Call call("GET", server.base("https") + "/");
  EXPECT_EQ(call.perform(), 0);
  server.stop();  // its TLS accept fails, as it should
  EXPECT_EQ(call.result.status, 0);
  EXPECT_TRUE(contains(lower(call.result.error), "certificate"))
      << call.result.error;
}

// Recomputes the Signature Version 4 of a captured request with botocore.
constexpr const char* kVerifySigV4 = R"PY(
import re, sys
from botocore.auth import S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials
raw, secret, want_key, want_region = open(sys.argv[1], 'rb').read(), *sys.argv[2:5]
head, _, body = raw.partition(b'\r\n\r\n')
lines = head.decode('latin-1').split('\r\n')
method, target, _ = lines[0].split(' ')
h = {}
for line in lines[1:]:
    name, value = line.split(':', 1)
    h[name.strip().lower()] = value.strip()
m = re.fullmatch(r'AWS4-HMAC-SHA256 Credential=([^/]+)/(\d{8})/([^/]+)/s3/'
                 r'aws4_request, ?SignedHeaders=([^,]+), ?Signature=([0-9a-f]{64})',
                 h['authorization'])
key, date, region, signed, signature = m.groups()
names = signed.split(';')
assert key == want_key and region == want_region, (key, region)
assert date == h['x-amz-date'][:8]
assert {'host', 'x-amz-date', 'x-amz-content-sha256'} <= set(names), names
assert all(n in h for n in names), 'signed but not sent'
req = AWSRequest(method=method, url='http://' + h['host'] + target,
                 headers={n: h[n] for n in names}, data=body)
req.context['timestamp'] = h['x-amz-date']
signer = S3SigV4Auth(Credentials(key, secret), 's3', region)
canonical = signer.canonical_request(req)
expected = signer.signature(signer.string_to_sign(req, canonical), req)
if expected != signature:
    sys.exit('signature mismatch; canonical request:\n' + canonical)
)PY";

TEST(TransportModuleHttp, SigV4SignatureMatchesBotocore) {
  if (std::system("/usr/bin/python3 -c 'import botocore' 2>/dev/null") != 0) {
    GTEST_SKIP() << "/usr/bin/python3 with botocore is not available";
  }
  TempDir dir;
  std::string script = dir.file("verify.py");
  std::string captured = dir.file("request.txt");
  writeFile(script, kVerifySigV4);

  Server server;
  Message seen;
  answerOnce(server, seen, reply(200, "line one\n"));
  // A key with a leading slash gives a double slash after the bucket; the
  // query is put in canonical order before signing.
  Call call("GET",
            server.base("http") + "/results//training-log.txt?z=1&a=2&flag");
  call.request.aws_sigv4 = "aws:amz:us-south:s3";
  call.request.sigv4_key = "AKID";
  call.request.sigv4_secret = "s3cr3t";
  EXPECT_EQ(call.perform(), 1) << call.result.error;
  EXPECT_EQ(server.stop(), "");
  EXPECT_EQ(call.received, "line one\n");
  EXPECT_EQ(seen.target, "/results//training-log.txt?a=2&flag=&z=1");
  EXPECT_EQ(seen.get("x-amz-content-sha256"),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  writeFile(captured, seen.head);

  std::string command = "/usr/bin/python3 '" + script + "' '" + captured + "' ";
  EXPECT_EQ(std::system((command + "s3cr3t AKID us-south").c_str()), 0);
  // The check itself tells a wrong secret apart.
  EXPECT_NE(std::system((command + "wrong AKID us-south 2>/dev/null").c_str()),
            0);
}

TEST(TransportModuleHttp, CanonicalQueryOrder) {
  using transport::module::canonicalQueryOrder;
  EXPECT_EQ(canonicalQueryOrder("http://h/b/k"), "http://h/b/k");
  EXPECT_EQ(canonicalQueryOrder("http://h/b/k?"), "http://h/b/k");
  EXPECT_EQ(canonicalQueryOrder("http://h/k?b=2&a-b=1&a=3&a=1&&c#frag"),
            "http://h/k?a=1&a=3&a-b=1&b=2&c=");
}

}  // namespace
