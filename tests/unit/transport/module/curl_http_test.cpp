// The network module's HTTP calls through its C table, against loopback
// servers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transport/module/failure_cause.h"
#include "transport/module/redirect_guard.h"
#include "transport/module/sigv4_query.h"
#include "transport_loopback.h"

namespace {

using namespace loopback;

// ---------------------------------------------------------------------------
// HTTP calls through the module

size_t refuse(void*, const char*, size_t) { return 0; }

// Answers one request with `answer` and keeps the request in `seen`.
void answerOnce(Server& server, Message& seen, std::string answer) {
  // The answer is moved into the lambda so the lambda owns it. seen is held by reference and must
  // outlive the server's run, which each test ends with stop().
  server.start([&seen, answer = std::move(answer)](Server& s) {
    Conn conn = s.accept();
    seen = readRequest(conn);
    conn.write(answer);
    conn.finish();
  });
}

// Wraps one ml_http_request whose body goes through appendTo into received, with redirects
// followed by default. Tests change request fields before calling perform().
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
  // The url and header pointers are taken here, not in the constructor or in header(), because
  // push_back can move the vector's array. request points into this object, so the Call must stay
  // alive while the call runs.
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

// A 404 is a completed call: perform returns 1, and the status and body come back as the server
// sent them.
TEST(TransportModuleHttp, GetDeliversBodyStatusAndOnlyTheGivenHeaders) {
  Server server;
  Message seen;
  answerOnce(server, seen, reply(404, "no such thing"));
  Call call("GET", server.base("http") + "/v3/things?x=1");
  call.header("Authorization", "Bearer tok")
      .header("X-Qorix-User-Client", "CLI");
  // A GET given an empty body pointer must send no body; the header count below shows that no
  // Content-Length was added.
  call.request.body = "";  // as the loader passes it; a GET sends none
  EXPECT_EQ(call.perform(), 1) << call.result.error;
  EXPECT_EQ(server.stop(), "");

  EXPECT_EQ(call.result.status, 404);
  EXPECT_EQ(call.received, "no such thing");
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target, "/v3/things?x=1");
  EXPECT_EQ(seen.get("Authorization"), "Bearer tok");
  EXPECT_EQ(seen.get("X-Qorix-User-Client"), "CLI");
  // Exactly three headers reach the server: the two given and Host. Nothing such as Accept is
  // added.
  EXPECT_EQ(seen.headers.size(), 3u) << seen.head;  // and Host
  EXPECT_EQ(seen.count("Host"), 1);
}

TEST(TransportModuleHttp, PutStreamsAFileBodyByteForByte) {
  TempDir dir;
  // 3 << 20 = 3,145,728 bytes, far more than one small write.
  std::string content(3 << 20, '\0');
  for (size_t i = 0; i < content.size(); ++i) {
    // The byte value changes with the position and includes zeros, so any piece that is lost,
    // repeated or cut short changes the body.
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
    // Progress can be reported many times. Keeping the largest upload count shows that it reaches
    // the whole file size.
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
  // The file's size is known and sent as Content-Length, so no Expect, no chunked
  // Transfer-Encoding and no Accept header appear.
  EXPECT_EQ(seen.count("Expect"), 0);
  EXPECT_EQ(seen.count("Transfer-Encoding"), 0);
  EXPECT_EQ(seen.count("Accept"), 0);
  EXPECT_TRUE(seen.body == content);
  EXPECT_EQ(progress.upDone, content.size());
  EXPECT_EQ(progress.upTotal, content.size());
}

// Each case checks the method, the exact body, and that Content-Length and Content-Type appear
// only when a body or type is given.
TEST(TransportModuleHttp, InMemoryBodiesGoAsGivenForEachMethod) {
  struct Case {
    const char* method;
    // A null body leaves the body fields unset. An empty string is still a body and sends
    // Content-Length.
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
    // A body, even an empty one, gives exactly one Content-Length. DELETE with no body gives none.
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
  // HTTP Basic authentication sends user and password joined by a colon and Base64 encoded; this
  // password itself contains a colon.
  EXPECT_EQ(seen.get("Authorization"), "Basic dXNlcjpwYTpzcw==");
}

// A body cut short is never a success, however the connection ends.
TEST(TransportModuleHttp, BodyShorterThanItsLengthIsAFailure) {
  // The reply declares 100 bytes but carries only 10. A clean close and a reset must both end as a
  // failure with a cut cause.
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
    EXPECT_EQ(call.result.cause.kind, ML_CAUSE_CUT) << "reset " << reset;
  }
}

// refuse accepts 0 of the bytes offered, which stops the transfer; the error then mentions the
// refusal.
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
  // Stopped by its own receiver, not by the network.
  EXPECT_EQ(call.result.cause.kind, ML_CAUSE_NONE);
}

// The socket is bound to a port on loopback but never listens, which keeps the port taken and
// turns any connection to it away.
TEST(TransportModuleHttp, RefusedConnectionIsAFailureWithReason) {
  // A bound socket that does not listen answers a connection with a reset.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // The port is read back with getsockname, because binding to port 0 lets the system choose one.
  Call call("GET",
            "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/");
  // The socket is closed only after the call, so the port stays bound while the call runs.
  EXPECT_EQ(call.perform(), 0);
  ::close(fd);
  // A failure before any reply leaves status at 0; the cause names the refusal.
  EXPECT_EQ(call.result.status, 0);
  EXPECT_TRUE(contains(call.result.error, "connect")) << call.result.error;
  EXPECT_EQ(call.result.cause.kind, ML_CAUSE_REFUSED);
}

// The server reads the request and never answers. With a 100 ms limit the call fails and reports a
// timeout cause.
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
  EXPECT_EQ(call.result.cause.kind, ML_CAUSE_TIMEOUT);
}

// Redirects stay with credentials on the same host and port; a redirect
// elsewhere (another port is another origin) must not carry them.
void checkRedirect(bool basic) {
  SCOPED_TRACE(basic ? "basic credentials" : "bearer header");
  // elsewhere is a second server on another port: the same host, but another origin.
  Server elsewhere;
  Message other;
  answerOnce(elsewhere, other, reply(200, "arrived"));
  Server origin;
  Message first, second;
  // The origin first answers a 302 to a path on itself, then a 307 to the other server, so three
  // requests are made in all.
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
  // Credentials go with both requests to the origin. The third request, to the other port, carries
  // none but keeps the other headers.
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
  // Points at the Call's result, so sink can read the status at the moment each chunk arrives.
  const ml_http_result* result = nullptr;
  std::vector<long> statuses;
  std::string received;

  // Returning len accepts every byte, so the transfer goes on to the end.
  static size_t sink(void* ctx, const char* data, size_t len) {
    auto* self = static_cast<StatusAtChunk*>(ctx);
    self->statuses.push_back(self->result->status);
    self->received.append(data, len);
    return len;
  }
};

// A 302 with a body of its own comes first. Only the final reply's body may reach the sink, and
// every chunk must already see that reply's status, 200 or 404.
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
    // More than one chunk, each with the same final status, shows the status was set before the
    // first chunk and did not change.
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
  // SSL_CERT_FILE names the CA that signed the server's certificate, so verification passes.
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
  // SSL_CERT_FILE names a different CA, so the server's certificate cannot be verified. The call
  // fails with status 0 and a certificate cause.
  ScopedEnv trust("SSL_CERT_FILE", pki().otherCaFile);
  Call call("GET", server.base("https") + "/");
  EXPECT_EQ(call.perform(), 0);
  server.stop();  // its TLS accept fails, as it should
  EXPECT_EQ(call.result.status, 0);
  EXPECT_TRUE(contains(lower(call.result.error), "certificate"))
      << call.result.error;
  EXPECT_EQ(call.result.cause.kind, ML_CAUSE_CERTIFICATE);
}

// The libcurl outcomes a proxy, a connection attempt or the system can give.
TEST(TransportModuleHttp, LibcurlFailuresNameTheirCause) {
  using transport::module::curlCause;
  // connectCode is the status of the proxy's CONNECT reply and osErrno the system error. A 403 or
  // 407 connect code gives a proxy cause carrying that status, even on a receive error. Only
  // ML_CAUSE_OTHER carries reason text.
  struct Case {
    CURLcode rc;
    long connectCode;
    long osErrno;
    int kind;
    long proxyStatus;
    const char* reason;
  } cases[] = {
      {CURLE_RECV_ERROR, 407, 0, ML_CAUSE_PROXY, 407, ""},
      {CURLE_COULDNT_CONNECT, 403, 0, ML_CAUSE_PROXY, 403, ""},
      {CURLE_RECV_ERROR, 200, ECONNRESET, ML_CAUSE_CUT, 0, ""},
      {CURLE_COULDNT_RESOLVE_HOST, 0, 0, ML_CAUSE_RESOLVE, 0, ""},
      {CURLE_COULDNT_CONNECT, 0, ECONNREFUSED, ML_CAUSE_REFUSED, 0, ""},
      {CURLE_COULDNT_CONNECT, 0, ETIMEDOUT, ML_CAUSE_TIMEOUT, 0, ""},
      {CURLE_COULDNT_CONNECT, 0, EHOSTUNREACH, ML_CAUSE_OTHER, 0,
       "No route to host"},
      {CURLE_OPERATION_TIMEDOUT, 0, 0, ML_CAUSE_TIMEOUT, 0, ""},
      {CURLE_SSL_CACERT_BADFILE, 0, 0, ML_CAUSE_CERTIFICATE, 0, ""},
      {CURLE_GOT_NOTHING, 0, 0, ML_CAUSE_CUT, 0, ""},
      {CURLE_PARTIAL_FILE, 0, 0, ML_CAUSE_CUT, 0, ""},
      {CURLE_SSL_CONNECT_ERROR, 0, 0, ML_CAUSE_OTHER, 0, "SSL connect error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(curl_easy_strerror(c.rc));
    // The same libcurl code can give different causes: CURLE_COULDNT_CONNECT becomes refused,
    // timeout, proxy or other, depending on the errno and the connect code.
    ml_cause cause = curlCause(c.rc, c.connectCode, c.osErrno);
    EXPECT_EQ(cause.kind, c.kind);
    EXPECT_EQ(cause.proxy_status, c.proxyStatus);
    EXPECT_STREQ(cause.reason, c.reason);
  }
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

// Runs kVerifySigV4 over a captured request head.
class BotocoreCheck {
 public:
  // std::system returns 0 only if python3 exits cleanly, which happens only when botocore can be
  // imported.
  static bool available() {
    return std::system("/usr/bin/python3 -c 'import botocore' 2>/dev/null") ==
           0;
  }
  // dir_ is declared before script_ and captured_, so the directory exists before their paths are
  // made from it.
  BotocoreCheck()
      : script_(dir_.file("verify.py")), captured_(dir_.file("request.txt")) {
    writeFile(script_, kVerifySigV4);
  }
  // The exit status of the check of `head` signed with `secret` by `key`
  // for `region`.
  int verify(const std::string& head, const std::string& secret,
             const std::string& key, const std::string& region,
             bool quiet = false) {
    // The captured head is written to a file for each check; the script reads it back and parses
    // the request line and headers.
    writeFile(captured_, head);
    // Only the two paths are quoted. secret, key and region go in as plain words and must contain
    // no spaces or shell characters.
    std::string command = "/usr/bin/python3 '" + script_ + "' '" + captured_ +
                          "' " + secret + " " + key + " " + region +
                          (quiet ? " 2>/dev/null" : "");
    // The result is the raw std::system status. It is nonzero when the script fails an assertion
    // or finds a different signature.
    return std::system(command.c_str());
  }

 private:
  TempDir dir_;
  std::string script_, captured_;
};

// The module signs the request. The script then recomputes the signature from the head the server
// received and must reach the same value. The test is skipped when python3 or botocore is missing.
TEST(TransportModuleHttp, SigV4SignatureMatchesBotocore) {
  if (!BotocoreCheck::available()) {
    GTEST_SKIP() << "/usr/bin/python3 with botocore is not available";
  }
  BotocoreCheck check;

  Server server;
  Message seen;
  answerOnce(server, seen, reply(200, "line one\n"));
  // A key with a leading slash gives a double slash after the bucket; the
  // query is put in canonical order before signing.
  Call call("GET",
            server.base("http") + "/results//training-log.txt?z=1&a=2&flag");
  call.request.sigv4_region = "us-south";
  call.request.sigv4_service = "s3";
  call.request.sigv4_key = "AKID";
  call.request.sigv4_secret = "s3cr3t";
  EXPECT_EQ(call.perform(), 1) << call.result.error;
  EXPECT_EQ(server.stop(), "");
  EXPECT_EQ(call.received, "line one\n");
  // The query arrives sorted by name, the bare "flag" becomes "flag=", and the double slash in the
  // path is kept.
  EXPECT_EQ(seen.target, "/results//training-log.txt?a=2&flag=&z=1");
  // The payload hash header is sent and is also among the signed headers the script checks.
  EXPECT_EQ(seen.get("x-amz-content-sha256"),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // 0 means the script found the signature, key, region and signed headers all as expected.
  EXPECT_EQ(check.verify(seen.head, "s3cr3t", "AKID", "us-south"), 0);
  // The check itself tells a wrong secret apart.
  EXPECT_NE(check.verify(seen.head, "wrong", "AKID", "us-south", true), 0);
}

// Parameters are sorted by name, then by value. Empty parameters and the fragment are dropped, a
// name without a value gets "=", and a lone "?" is removed. Example: "b=2&a-b=1&a=3&a=1&&c#frag"
// becomes "a=1&a=3&a-b=1&b=2&c=".
TEST(TransportModuleHttp, CanonicalQueryOrder) {
  using transport::module::canonicalQueryOrder;
  EXPECT_EQ(canonicalQueryOrder("http://h/b/k"), "http://h/b/k");
  EXPECT_EQ(canonicalQueryOrder("http://h/b/k?"), "http://h/b/k");
  EXPECT_EQ(canonicalQueryOrder("http://h/k?b=2&a-b=1&a=3&a=1&&c#frag"),
            "http://h/k?a=1&a=3&a-b=1&b=2&c=");
}

// The credential scope is the region and service given, whatever the form
// of the host: curl is never left to guess them from the host name, and a
// port never ends up in them.
TEST(TransportModuleHttp, SigV4ScopeIsTheRegionAndServiceGiven) {
  if (!BotocoreCheck::available()) {
    GTEST_SKIP() << "/usr/bin/python3 with botocore is not available";
  }
  BotocoreCheck check;
  struct Case {
    const char* host;  // with the server's port after it
    const char* region;
  } cases[] = {
      {"127.0.0.1", "0"},
      {"localhost", "us-east-1"},
      // one full stop and a port: the case libcurl got wrong by itself
      // ("store.localhost" resolves to loopback inside libcurl)
      {"store.localhost", "localhost"},
      {"s3.eu-de.localhost", "eu-de"},
  };
  // Each host name reaches the same loopback server. The scope in Authorization must be exactly
  // the given region followed by "s3".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    Server server;
    Message seen;
    answerOnce(server, seen, reply(200, "ok"));
    Call call("GET", "http://" + std::string(c.host) + ":" +
                         std::to_string(server.port()) + "/bucket/key");
    call.request.sigv4_region = c.region;
    call.request.sigv4_service = "s3";
    call.request.sigv4_key = "AKID";
    call.request.sigv4_secret = "s3cr3t";
    EXPECT_EQ(call.perform(), 1) << call.result.error;
    EXPECT_EQ(server.stop(), "");
    // The comma after aws4_request shows that nothing, such as a port, was added to the scope.
    EXPECT_TRUE(contains(seen.get("Authorization"),
                         "/" + std::string(c.region) + "/s3/aws4_request,"))
        << seen.get("Authorization");
    EXPECT_EQ(check.verify(seen.head, "s3cr3t", "AKID", c.region), 0);
  }
}

// A region or service that is empty, or that contains a colon, slash or space, is refused before
// anything is sent. The error quotes the value.
TEST(TransportModuleHttp, SigV4ScopeThatLibcurlWouldMisreadIsRefused) {
  struct Case {
    const char *region, *service, *says;
  } cases[] = {
      {"lan:9000", "s3", "region 'lan:9000'"},
      {"", "s3", "region ''"},
      {"eu", "", "service ''"},
      {"eu", "s3:x", "service 's3:x'"},
      {"a/b", "s3", "region 'a/b'"},
      {"a b", "s3", "region 'a b'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    // Nothing is sent: the request fails before it is made.
    Call call("GET", "http://127.0.0.1:9/bucket/key");
    call.request.sigv4_region = c.region;
    call.request.sigv4_service = c.service;
    call.request.sigv4_key = "AKID";
    call.request.sigv4_secret = "s3cr3t";
    EXPECT_EQ(call.perform(), 0);
    EXPECT_TRUE(contains(call.result.error, c.says)) << call.result.error;
  }
  std::string error;
  // curlSigV4Parameter builds "aws:amz:<region>:<service>". A 64-character region is accepted; a
  // 65-character one gives nullopt.
  EXPECT_EQ(transport::module::curlSigV4Parameter("eu-de", "s3", error),
            "aws:amz:eu-de:s3");
  EXPECT_EQ(
      transport::module::curlSigV4Parameter(std::string(64, 'r'), "s3", error),
      "aws:amz:" + std::string(64, 'r') + ":s3");
  EXPECT_EQ(
      transport::module::curlSigV4Parameter(std::string(65, 'r'), "s3", error),
      std::nullopt);
}

// What reached a loopback server: the requests, or nothing at all.
struct Recorded {
  // Filled by the server's handler, so it must outlive the server's run.
  std::vector<Message> requests;
};

// Accepts connections until stopped; answers each request with the next of
// `answers` (the last one again when they run out).
void answerAll(Server& server, Recorded& seen,
               std::vector<std::string> answers) {
  // Accepts connections in a loop until accept throws, which happens once the server is stopped.
  server.start([&seen, answers = std::move(answers)](Server& s) {
    for (size_t i = 0;; ++i) {
      std::optional<Conn> conn;
      try {
        conn.emplace(s.accept());
      } catch (const std::exception&) {
        return;  // stopped
      }
      seen.requests.push_back(readRequest(*conn));
      // The index is capped at the last answer: with two answers, the third request and any after
      // it get the second answer again.
      conn->write(answers[std::min(i, answers.size() - 1)]);
      conn->finish();
    }
  });
}

// A server at the origin of the request, answering with the answers a test
// gives, and one at another origin answering "elsewhere"; both record what
// reached them.
struct TwoOrigins {
  // elsewhere starts answering as soon as the object is built; origin waits for answer(). there
  // and here are declared before both servers, so they are destroyed after them.
  TwoOrigins() { answerAll(elsewhere, there, {reply(200, "elsewhere")}); }
  void answer(std::vector<std::string> answers) {
    answerAll(origin, here, std::move(answers));
  }
  std::string elsewhereUrl(std::string_view path) const {
    return elsewhere.base("http") + std::string(path);
  }
  void stop() {
    EXPECT_EQ(origin.stop(), "");
    EXPECT_EQ(elsewhere.stop(), "");
  }

  Recorded there, here;
  Server elsewhere, origin;
};

// A redirect of a request with a body: the table of methods, redirect
// statuses and targets. The body goes along only within the origin of the
// first request (where the credentials go); a redirect that would take it
// elsewhere is not followed, and the failure names the target.
TEST(TransportModuleHttp, BodyGoesOnlyWhereTheCredentialsGo) {
  struct Method {
    const char* name;
    bool file;  // the body streamed from a file
  };
  // PUT appears twice: once with a body in memory and once with the body streamed from a file.
  const Method methods[] = {
      {"POST", false}, {"PUT", false}, {"PATCH", false}, {"PUT", true}};
  TempDir dir;
  std::string bodyFile = dir.file("body.bin");
  writeFile(bodyFile, "secret manifest");
  for (const Method& m : methods) {
    for (long status : {301L, 302L, 303L, 307L, 308L}) {
      for (bool sameOrigin : {true, false}) {
        SCOPED_TRACE(std::string(m.name) + (m.file ? " (file) " : " ") +
                     std::to_string(status) +
                     (sameOrigin ? " same origin" : " other origin"));
        TwoOrigins servers;
        // A relative target stays on the origin; the absolute one points at the other server.
        std::string target =
            sameOrigin ? "/again" : servers.elsewhereUrl("/again");
        // The origin answers the redirect first, then "here" to a follow-up on the same origin.
        servers.answer({reply(static_cast<int>(status), "",
                              "Location: " + target + "\r\n"),
                        reply(200, "here")});
        const Recorded &here = servers.here, &there = servers.there;
        Call call(m.name, servers.origin.base("http") + "/first");
        call.header("Authorization", "Bearer tok");
        if (m.file) {
          call.request.body_file = bodyFile.c_str();
        } else {
          call.request.body = "secret manifest";
          call.request.body_len = 15;
        }
        int ok = call.perform();
        servers.stop();

        std::string method = m.name;
        // redirectResendsBody reports whether the follow-up carries the body. Examples: PUT 301
        // gives true, POST 302 gives false, any method with 303 gives false, and 307 or 308 gives
        // true.
        bool resends = transport::module::redirectResendsBody(method, status);
        // libcurl's own method rules for what follows a redirect
        std::string next =
            status == 303 && method != "PATCH"                     ? "GET"
            : (status == 301 || status == 302) && method == "POST" ? "GET"
                                                                   : method;
        // Spelled out: 307 and 308 always resend the body; 301 and 302 resend it only for PUT.
        EXPECT_EQ(resends, status >= 307 || (status <= 302 && method == "PUT"));
        ASSERT_GE(here.requests.size(), 1u);
        // The first request always reaches the origin with its whole body, whatever happens next.
        EXPECT_EQ(here.requests[0].body, "secret manifest");
        // A follow-up that would carry the body to another origin is not made. The call fails with
        // an error naming the status and the target, and the other server receives nothing.
        if (!sameOrigin && resends) {
          EXPECT_EQ(ok, 0);
          EXPECT_EQ(call.result.reported, 1);
          EXPECT_EQ(call.result.error,
                    "Refusing to follow the redirect (HTTP " +
                        std::to_string(status) + ") to '" +
                        servers.elsewhereUrl("/again") +
                        "': it would send the request body to another "
                        "origin than " +
                        servers.origin.base("http") + ".");
          EXPECT_TRUE(there.requests.empty());
          EXPECT_EQ(here.requests.size(), 1u);
          continue;
        }
        // In every other case the redirect is followed: two requests at the origin, or one at the
        // other server.
        EXPECT_EQ(ok, 1) << call.result.error;
        EXPECT_EQ(call.result.reported, 0);
        const std::vector<Message>& followed =
            sameOrigin ? here.requests : there.requests;
        ASSERT_EQ(followed.size(), sameOrigin ? 2u : 1u);
        const Message& again = followed.back();
        EXPECT_EQ(again.target, "/again");
        // The follow-up's method follows libcurl's rules computed in next. Example: POST with 302
        // becomes GET; PUT with 302 stays PUT.
        EXPECT_EQ(again.method, next);
        EXPECT_EQ(again.body, resends ? "secret manifest" : "");
        // Authorization goes only to the origin of the first request, even when the body does not
        // go along.
        EXPECT_EQ(again.count("Authorization"), sameOrigin ? 1 : 0);
        EXPECT_EQ(call.received, sameOrigin ? "here" : "elsewhere");
      }
    }
  }
}

// Requests without a body follow redirects anywhere, without credentials.
TEST(TransportModuleHttp, BodilessRequestsFollowRedirectsAsBefore) {
  // Without a body, every redirect status to the other origin is followed, and Authorization is
  // dropped there.
  for (const char* method : {"GET", "DELETE"}) {
    for (long status : {301L, 302L, 303L, 307L, 308L}) {
      SCOPED_TRACE(std::string(method) + " " + std::to_string(status));
      TwoOrigins servers;
      servers.answer(
          {reply(static_cast<int>(status), "",
                 "Location: " + servers.elsewhereUrl("/x") + "\r\n")});
      Call call(method, servers.origin.base("http") + "/first");
      call.header("Authorization", "Bearer tok");
      EXPECT_EQ(call.perform(), 1) << call.result.error;
      servers.stop();
      ASSERT_EQ(servers.there.requests.size(), 1u);
      EXPECT_EQ(servers.there.requests[0].count("Authorization"), 0);
      EXPECT_EQ(call.received, "elsewhere");
    }
  }
}

// A chain: a same-origin 307 keeps the body; a later 303 drops it, and
// what follows may then go anywhere.
TEST(TransportModuleHttp, BodyDroppedByARedirectMayGoOn) {
  // The 307 keeps POST and its body on the origin. The 303 that follows turns the request into a
  // GET without a body, which may then go to the other server.
  TwoOrigins servers;
  servers.answer(
      {reply(307, "", "Location: /second\r\n"),
       reply(303, "", "Location: " + servers.elsewhereUrl("/x") + "\r\n")});
  Call call("POST", servers.origin.base("http") + "/first");
  call.request.body = "secret";
  call.request.body_len = 6;
  EXPECT_EQ(call.perform(), 1) << call.result.error;
  servers.stop();
  ASSERT_EQ(servers.here.requests.size(), 2u);
  EXPECT_EQ(servers.here.requests[1].body, "secret");
  ASSERT_EQ(servers.there.requests.size(), 1u);
  EXPECT_EQ(servers.there.requests[0].method, "GET");
  EXPECT_EQ(servers.there.requests[0].body, "");
}

// An origin is scheme, host and port. Scheme and host compare regardless of case, and the scheme's
// default port is filled in. An address and a name that may point to the same place are still
// different origins.
TEST(TransportModuleHttp, OriginsAreSchemeHostAndPort) {
  using transport::module::originOf;
  using transport::module::resolveLocation;
  EXPECT_EQ(originOf("https://ML.test/a"), originOf("https://ml.test:443/b"));
  EXPECT_EQ(originOf("HTTP://ml.test"), originOf("http://ml.test:80"));
  EXPECT_NE(originOf("https://ml.test"), originOf("http://ml.test"));
  EXPECT_NE(originOf("https://ml.test"), originOf("https://ml.test:8443"));
  EXPECT_NE(originOf("https://ml.test"), originOf("https://www.ml.test"));
  EXPECT_NE(originOf("https://127.0.0.1"), originOf("https://localhost"));
  // An IPv6 host keeps its brackets in the origin's text.
  EXPECT_EQ(originOf("https://[::1]:9/")->text(), "https://[::1]:9");
  // resolveLocation follows the URL reference rules. "c" replaces the last path segment and drops
  // the query. "//" keeps the base's scheme. User name and password are removed from the result.
  EXPECT_EQ(resolveLocation("https://ml.test/a/b?q", "c"),
            "https://ml.test/a/c");
  EXPECT_EQ(resolveLocation("https://ml.test/a", "//other.test/x"),
            "https://other.test/x");
  EXPECT_EQ(resolveLocation("https://ml.test/a", "http://u:pw@other.test/x"),
            "http://other.test/x");
}

}  // namespace
