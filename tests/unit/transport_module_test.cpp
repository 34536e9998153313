// The network module through its C table, against small loopback servers
// that each test starts and stops itself.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "transport/module/sigv4_query.h"
#include "transport/module/ws_url.h"
#include "transport/net_abi.h"

namespace {

namespace fs = std::filesystem;

// Fetches the table through ml_net_module on every call and hands back a reference to it.
const ml_net_api& net() { return *ml_net_module(); }

// ASCII-only lower casing, used both for header names and for finding words in error text
// regardless of case.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// ---------------------------------------------------------------------------
// Scratch files and environment

class TempDir {
 public:
  // mkdtemp replaces the trailing XXXXXX in place and creates the directory, so pattern must be a
  // writable buffer. The finished name becomes path_.
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "ml-net-XXXXXX");
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps removal failures from throwing out of a destructor.
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // Only joins the name onto the directory. Nothing is created until something is written there.
  std::string file(std::string_view name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Binary and truncating, so the 3 MiB archive in the PUT test lands byte for byte, zero bytes
// included.
void writeFile(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Sets one variable for a scope. On destruction it restores the earlier value, or unsets the
// variable if there was none. name_ is the caller's pointer and must outlive the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // Copied before setenv, since the pointer getenv returned may not survive the change.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// ---------------------------------------------------------------------------
// A throwaway certificate authority and server certificates

struct PKeyFree {
  // Deleters so unique_ptr frees OpenSSL objects with the matching OpenSSL calls.
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct SslCtxFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
using PKey = std::unique_ptr<EVP_PKEY, PKeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;
using SslCtx = std::unique_ptr<SSL_CTX, SslCtxFree>;

struct Identity {
  PKey key;
  Cert cert;
};

// Issuer and subject both go into the context so "hash" and "keyid" can locate key identifiers.
// X509_add_ext keeps its own copy, so the local extension is freed.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("bad certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `name`, signed by `issuer` (self-signed when null).
Identity makeIdentity(const char* name, const Identity* issuer,
                      const char* altNames) {
  // A process-wide counter: each certificate gets the next serial, starting at 1.
  static long serial = 1;
  Identity id;
  id.key.reset(EVP_EC_gen("P-256"));
  id.cert.reset(X509_new());
  X509* cert = id.cert.get();
  // The value 2 encodes X.509 v3, which the extensions below require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  // Backdated an hour and valid for a day, so small clock differences between client and server do
  // not matter.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, id.key.get());
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name), -1,
                             -1, 0);
  // A root signs itself, so its own subject becomes its issuer name, and its own key signs it
  // below.
  X509* signer = issuer ? issuer->cert.get() : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(signer));
  addExtension(cert, signer, NID_subject_key_identifier, "hash");
  // A leaf gets CA:FALSE, serverAuth and the SAN list in altNames. A root gets CA:TRUE with
  // certificate and CRL signing.
  if (issuer) {
    addExtension(cert, signer, NID_authority_key_identifier, "keyid");
    addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
    addExtension(cert, signer, NID_subject_alt_name, altNames);
  } else {
    addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  EVP_PKEY* signingKey = issuer ? issuer->key.get() : id.key.get();
  if (X509_sign(cert, signingKey, EVP_sha256()) == 0) {
    throw std::runtime_error("cannot sign a certificate");
  }
  return id;
}

// Fields initialize in declaration order: dir first so dir.file can name the files, and ca before
// server and wrongName, whose initializers take &ca. The two roots are unrelated, so a client
// trusting only otherCa rejects every leaf of ca.
struct Pki {
  Pki()
      : ca(makeIdentity("Test CA", nullptr, nullptr)),
        otherCa(makeIdentity("Other CA", nullptr, nullptr)),
        server(makeIdentity("server", &ca, "IP:127.0.0.1,DNS:localhost")),
        wrongName(makeIdentity("elsewhere", &ca, "DNS:other.example")),
        caFile(dir.file("ca.pem")),
        otherCaFile(dir.file("other-ca.pem")) {
    // Only the roots are written as PEM, for SSL_CERT_FILE to point at.
    writePem(caFile, ca);
    writePem(otherCaFile, otherCa);
  }

  static void writePem(const std::string& path, const Identity& id) {
    FILE* out = std::fopen(path.c_str(), "w");
    PEM_write_X509(out, id.cert.get());
    std::fclose(out);
  }

  // The caller owns the context. Tests hand its raw pointer to Server, so the SslCtx must outlive
  // that server.
  static SslCtx serverContext(const Identity& id) {
    SslCtx ctx(SSL_CTX_new(TLS_server_method()));
    SSL_CTX_use_certificate(ctx.get(), id.cert.get());
    SSL_CTX_use_PrivateKey(ctx.get(), id.key.get());
    return ctx;
  }

  TempDir dir;
  Identity ca, otherCa, server, wrongName;
  std::string caFile, otherCaFile;
};

// A function-local static, so it is built once, on first call, and shared by every test
// afterwards.
const Pki& pki() {
  static const Pki instance;
  return instance;
}

// ---------------------------------------------------------------------------
// Loopback servers

// One accepted connection, plain or TLS, with blocking reads and writes.
class Conn {
 public:
  // Takes over fd and ssl. drop, run by the destructor, releases them.
  Conn(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  Conn(Conn&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)),
        ssl_(std::exchange(other.ssl_, nullptr)),
        pending_(std::move(other.pending_)) {}
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  ~Conn() { drop(); }

  // Loops over partial writes. MSG_NOSIGNAL makes a vanished client an error rather than a signal,
  // and the throw ends up in the server's failure text.
  void write(std::string_view data) {
    while (!data.empty()) {
      long n = ssl_
                   ? SSL_write(ssl_, data.data(), static_cast<int>(data.size()))
                   : ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("server write failed");
      data.remove_prefix(static_cast<size_t>(n));
    }
  }

  // Keeps filling until n bytes are buffered. Anything beyond n stays for the next read. Throws if
  // the client closes first.
  std::string readExact(size_t n) {
    while (pending_.size() < n) {
      if (!fill()) throw std::runtime_error("client ended early");
    }
    std::string out = pending_.substr(0, n);
    pending_.erase(0, n);
    return out;
  }

  // Returns everything through the delimiter. readUntil("\r\n\r\n") hands back a request head and
  // leaves any body bytes buffered for readExact.
  std::string readUntil(std::string_view delimiter) {
    for (;;) {
      size_t at = pending_.find(delimiter);
      if (at != std::string::npos) return readExact(at + delimiter.size());
      if (!fill()) throw std::runtime_error("client ended early");
    }
  }

  // Reads and discards until the client closes.
  void waitForEnd() {
    while (fill()) pending_.clear();
  }

  // Empty on a plain connection or when the client sent no name. Tests use this to see whether SNI
  // went out.
  std::string serverName() const {
    const char* name =
        ssl_ ? SSL_get_servername(ssl_, TLSEXT_NAMETYPE_host_name) : nullptr;
    return name ? name : "";
  }

  // Ends the connection politely: TLS close_notify, then FIN.
  void finish() {
    // SSL_shutdown is called once and does not wait for the client's close_notify before the
    // socket closes.
    if (ssl_) SSL_shutdown(ssl_);
    drop();
  }

  // Ends it without TLS close_notify: a bare FIN.
  void drop() {
    // Clears both members, so a later call, including the destructor's, does nothing.
    if (ssl_) SSL_free(std::exchange(ssl_, nullptr));
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

  // Ends it with a TCP reset.
  void reset() {
    // Linger on with a zero timeout turns the close into a TCP reset instead of a FIN.
    linger hard{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    drop();
  }

 private:
  // One read of up to 16384 bytes appended to pending_. End of stream and errors both give false.
  bool fill() {
    char buffer[16384];
    long n = ssl_ ? SSL_read(ssl_, buffer, sizeof buffer)
                  : ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  int fd_;
  SSL* ssl_;
  std::string pending_;
};

// Listens on 127.0.0.1 and runs a script in its own thread. stop() (also
// run on destruction) closes the listener, waits for the script and returns
// what went wrong in it, if anything.
class Server {
 public:
  // The zeroed address carries port 0, so the kernel picks a free port, and getsockname reads it
  // into port_. SIGPIPE is ignored process-wide.
  explicit Server(SSL_CTX* tls = nullptr) : tls_(tls) {
    ::signal(SIGPIPE, SIG_IGN);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) !=
            0) {
      throw std::runtime_error("cannot listen");
    }
    port_ = ntohs(addr.sin_port);
  }
  ~Server() { stop(); }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int port() const { return port_; }
  std::string base(std::string_view scheme) const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
  }

  // A std::exception from the script is stored in failure_. stop reads it only after joining, so
  // there is no concurrent access.
  void start(std::function<void(Server&)> script) {
    thread_ = std::thread([this, script = std::move(script)] {
      try {
        script(*this);
      } catch (const std::exception& e) {
        failure_ = e.what();
      }
    });
  }

  // Blocks until a client connects, sets TCP_NODELAY so small replies leave at once, and for TLS
  // completes the handshake. conn is built before SSL_accept so a failed handshake still releases
  // fd and ssl.
  Conn accept() {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) throw std::runtime_error("accept failed");
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (!tls_) return Conn(fd, nullptr);
    SSL* ssl = SSL_new(tls_);
    SSL_set_fd(ssl, fd);
    Conn conn(fd, ssl);
    if (SSL_accept(ssl) != 1) throw std::runtime_error("TLS accept failed");
    return conn;
  }

  // Shutting the listener down first makes an accept still blocked in the script fail, so the join
  // returns even when no client came. The descriptor is closed only afterwards. Calling it twice
  // is harmless.
  std::string stop() {
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(std::exchange(listener_, -1));
    return failure_;
  }

 private:
  // Not owned. Null means plain TCP.
  SSL_CTX* tls_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string failure_;
};

// Raw headers in arrival order, duplicates kept. head holds the exact request text through the
// blank line.
struct Message {
  std::string method, target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string head, body;

  // Case-insensitive: a request carrying "Host" and "host" gives 2.
  int count(std::string_view name) const {
    int n = 0;
    for (const auto& h : headers) n += lower(h.first) == lower(name);
    return n;
  }
  // Returns the first matching value, or "" when absent, which is indistinguishable from an empty
  // value.
  std::string get(std::string_view name) const {
    for (const auto& h : headers) {
      if (lower(h.first) == lower(name)) return h.second;
    }
    return "";
  }
};

// For "GET /v3/x HTTP/1.1", sp1 is 3 and sp2 is 9, so target is substr(4, 5), which is "/v3/x".
// Only a Content-Length body is read.
Message readRequest(Conn& conn) {
  Message m;
  m.head = conn.readUntil("\r\n\r\n");
  std::string_view rest(m.head);
  size_t eol = rest.find("\r\n");
  std::string_view line = rest.substr(0, eol);
  size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
  m.method = line.substr(0, sp1);
  m.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  rest.remove_prefix(eol + 2);
  // head ends with "\r\n\r\n", so once the fields are consumed rest starts with "\r\n", find
  // returns 0 and the loop stops.
  while ((eol = rest.find("\r\n")) > 0 && eol != std::string_view::npos) {
    std::string_view field = rest.substr(0, eol);
    size_t colon = field.find(':');
    std::string_view value = field.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    m.headers.emplace_back(field.substr(0, colon), value);
    rest.remove_prefix(eol + 2);
  }
  // Requests without Content-Length keep an empty body. That is how the DELETE case and the GET
  // test see no body.
  if (m.count("Content-Length")) {
    m.body = conn.readExact(std::stoul(m.get("Content-Length")));
  }
  return m;
}

// reply(404, "no such thing") gives "HTTP/1.1 404 Whatever\r\nContent-Length: 13\r\nConnection:
// close\r\n\r\nno such thing". Each extra header must end in "\r\n".
std::string reply(int status, std::string_view body,
                  std::string_view extraHeaders = "") {
  return "HTTP/1.1 " + std::to_string(status) + " Whatever\r\n" +
         "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + std::string(extraHeaders) + "\r\n" +
         std::string(body);
}

// ---------------------------------------------------------------------------
// HTTP calls through the module

size_t appendTo(void* ctx, const char* data, size_t len) {
  // Returns the full length, accepting every byte.
  static_cast<std::string*>(ctx)->append(data, len);
  return len;
}

// Takes no bytes, so the module is expected to abort and report the transfer as refused.
size_t refuse(void*, const char*, size_t) { return 0; }

// Owns the URL text, the header array, the request, the result and the received body. The
// request's pointers refer into these members, so a Call must not be moved once perform has run.
// Redirects are followed by default, and the body goes into received.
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
  // The pointers are filled here and not earlier, because header() may reallocate the vector.
  // Tests treat a return of 1 as success and 0 as failure.
  int perform() {
    request.url = url.c_str();
    request.headers = headers.data();
    request.header_count = headers.size();
    return net().http_perform(&request, &result);
  }

  std::string url;
  std::vector<ml_header> headers;
  // Value-initialized, so every field not set explicitly is zero or null.
  ml_http_request request{};
  ml_http_result result{};
  std::string received;
};

TEST(TransportModuleHttp, GetDeliversBodyStatusAndOnlyTheGivenHeaders) {
  Server server;
  Message seen;
  server.start([&](Server& s) {
    Conn conn = s.accept();
    seen = readRequest(conn);
    conn.write(reply(404, "no such thing"));
    conn.finish();
  });
  Call call("GET", server.base("http") + "/v3/things?x=1");
  call.header("Authorization", "Bearer tok")
      .header("X-Qorix-User-Client", "CLI");
  // A non-null but zero-length body with a GET must still produce no body and no Content-Length.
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
  // 3 << 20 is 3145728 bytes.
  std::string content(3 << 20, '\0');
  for (size_t i = 0; i < content.size(); ++i) {
    // For i = 7: 7 * 131 + 1 = 918, and 918 & 0xff = 150. The pattern never repeats with a short
    // period, so a shifted or dropped block shows up.
    content[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  }
  std::string path = dir.file("archive.zip");
  writeFile(path, content);

  Server server;
  Message seen;
  server.start([&](Server& s) {
    Conn conn = s.accept();
    seen = readRequest(conn);
    conn.write(reply(201, "{}"));
    conn.finish();
  });
  Call call("PUT", server.base("http") + "/v3/content");
  call.header("Content-Type", "application/octet-stream");
  call.request.body_file = path.c_str();
  // Records the largest upload count seen and the last announced total.
  struct Seen {
    unsigned long long upDone = 0, upTotal = 0;
  } progress;
  // A captureless lambda converts to the plain function pointer the request expects. It returns 0
  // every time.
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
  // EXPECT_TRUE instead of EXPECT_EQ, so a mismatch does not print megabytes.
  EXPECT_TRUE(seen.body == content);
  EXPECT_EQ(progress.upDone, content.size());
  EXPECT_EQ(progress.upTotal, content.size());
}

// A null body leaves body unset, while "" is a zero-length body. The expectations below tell the
// two apart: "" must still send Content-Length: 0.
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
  // Each case uses a fresh server, since every reply closes its connection.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " '" + (c.body ? c.body : "-") + "'");
    Server server;
    Message seen;
    server.start([&](Server& s) {
      Conn conn = s.accept();
      seen = readRequest(conn);
      conn.write(reply(200, "ok"));
      conn.finish();
    });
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
    // POST "" and PUT "" count 1 here with an empty body. DELETE with no body counts 0.
    EXPECT_EQ(seen.count("Content-Length"), c.body ? 1 : 0) << seen.head;
    EXPECT_EQ(seen.count("Content-Type"), c.contentType ? 1 : 0) << seen.head;
    if (c.contentType) {
      EXPECT_EQ(seen.get("Content-Type"), c.contentType);
    }
    // Neither Expect nor Accept may be added, whatever the method.
    EXPECT_EQ(seen.count("Expect") + seen.count("Accept"), 0) << seen.head;
  }
}

// The password contains a colon, so the encoded pair must keep it as is.
TEST(TransportModuleHttp, BasicAuthentication) {
  Server server;
  Message seen;
  server.start([&](Server& s) {
    Conn conn = s.accept();
    seen = readRequest(conn);
    conn.write(reply(200, "{\"token\":\"t\"}"));
    conn.finish();
  });
  Call call("GET", server.base("http") + "/v3/identity/token");
  call.request.basic_user = "user";
  call.request.basic_password = "pa:ss";
  EXPECT_EQ(call.perform(), 1) << call.result.error;
  EXPECT_EQ(server.stop(), "");
  EXPECT_EQ(seen.get("Authorization"), "Basic dXNlcjpwYTpzcw==");
}

TEST(TransportModuleHttp, BodyShorterThanItsLengthIsAFailure) {
  Server server;
  server.start([](Server& s) {
    Conn conn = s.accept();
    readRequest(conn);
    // Announces 100 bytes but sends the 10 of "only ten b" and then closes cleanly.
    conn.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b");
    conn.finish();
  });
  Call call("GET", server.base("http") + "/");
  // A short body counts as failure even though the status line arrived. result.ok stays 0 and an
  // error text is set.
  EXPECT_EQ(call.perform(), 0);
  EXPECT_EQ(server.stop(), "");
  EXPECT_EQ(call.result.ok, 0);
  EXPECT_STRNE(call.result.error, "");
}

TEST(TransportModuleHttp, ResetInTheMiddleOfTheBodyIsAFailure) {
  Server server;
  server.start([](Server& s) {
    Conn conn = s.accept();
    readRequest(conn);
    conn.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b");
    // Same short body, but ended with a reset rather than a FIN.
    conn.reset();
  });
  Call call("GET", server.base("http") + "/");
  EXPECT_EQ(call.perform(), 0);
  EXPECT_EQ(server.stop(), "");
  EXPECT_STRNE(call.result.error, "");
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
  // The server still answers in full; the failure comes from the sink alone.
  call.request.sink = refuse;
  EXPECT_EQ(call.perform(), 0);
  EXPECT_EQ(server.stop(), "");
  EXPECT_TRUE(contains(call.result.error, "refused")) << call.result.error;
}

TEST(TransportModuleHttp, RefusedConnectionIsAFailureWithReason) {
  // A bound socket that does not listen answers a connection with a reset.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Binding alone reserves the port. fd stays open until after perform, so no other socket can
  // take the port during the call.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  Call call("GET",
            "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/");
  // Nothing answers, so status stays 0 and the error must mention connect.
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
  // 100 ms. The server never replies, so only the timeout ends the call; waitForEnd then returns
  // when the client closes.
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
  // Started first so its address can be written into origin's 307 Location.
  Server elsewhere;
  Message other;
  elsewhere.start([&](Server& s) {
    Conn conn = s.accept();
    other = readRequest(conn);
    conn.write(reply(200, "arrived"));
    conn.finish();
  });
  Server origin;
  Message first, second;
  // Two connections in order: the first redirects to the relative "/same" on the same origin, the
  // second sends an absolute 307 to the other port.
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
  // The first request and the same-origin hop both carry Authorization, whether it came from
  // basic_user or from an explicit header.
  EXPECT_EQ(first.count("Authorization"), 1);
  EXPECT_EQ(second.target, "/same");
  EXPECT_EQ(second.count("Authorization"), 1);
  EXPECT_EQ(other.target, "/other");
  EXPECT_EQ(other.count("Authorization"), 0) << other.head;
  // Headers other than credentials still follow the cross-origin redirect.
  EXPECT_EQ(other.get("X-Qorix-User-Client"), "CLI");
}

TEST(TransportModuleHttp, CredentialsNeverFollowARedirectToAnotherOrigin) {
  checkRedirect(false);
  checkRedirect(true);
}

// With following off, the 302 itself is the result and counts as success.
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
  // Points at the Call's result, so the sink reads the status the module has stored at the moment
  // each chunk arrives.
  const ml_http_result* result = nullptr;
  std::vector<long> statuses;
  std::string received;

  // Logs the status first, then appends the chunk.
  static size_t sink(void* ctx, const char* data, size_t len) {
    auto* self = static_cast<StatusAtChunk*>(ctx);
    self->statuses.push_back(self->result->status);
    self->received.append(data, len);
    return len;
  }
};

TEST(TransportModuleHttp, StatusIsKnownBeforeTheBodyArrives) {
  std::string body(200000, 'x');  // in several chunks
  // Runs once for a success status and once for an error status, each reached through a 302 that
  // carries its own body.
  for (long status : {200L, 404L}) {
    Server server;
    server.start([&](Server& s) {
      Conn a = s.accept();
      readRequest(a);
      // The "moved" body of the redirect must not reach the sink.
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
    // Every chunk saw the final status, never 302 or 0.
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
  // Set after the server starts but before perform, and restored when the test ends.
  ScopedEnv trust("SSL_CERT_FILE", pki().caFile);
  Call call("GET", server.base("https") + "/");
  EXPECT_EQ(call.perform(), 1) << call.result.error;
  EXPECT_EQ(server.stop(), "");
  EXPECT_EQ(call.received, "secure");
}

TEST(TransportModuleHttp, HttpsRefusesAnUntrustedCertificate) {
  SslCtx tls = Pki::serverContext(pki().server);
  Server server(tls.get());
  // The script's accept throws once the client abandons the handshake, so stop returns a failure
  // text, which is ignored.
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
  // Skipped when /usr/bin/python3 cannot import botocore.
  if (std::system("/usr/bin/python3 -c 'import botocore' 2>/dev/null") != 0) {
    GTEST_SKIP() << "/usr/bin/python3 with botocore is not available";
  }
  TempDir dir;
  std::string script = dir.file("verify.py");
  std::string captured = dir.file("request.txt");
  writeFile(script, kVerifySigV4);

  Server server;
  Message seen;
  server.start([&](Server& s) {
    Conn conn = s.accept();
    seen = readRequest(conn);
    conn.write(reply(200, "line one\n"));
    conn.finish();
  });
  // A key with a leading slash gives a double slash after the bucket; the
  // query is put in canonical order before signing.
  Call call("GET",
            server.base("http") + "/results//training-log.txt?z=1&a=2&flag");
  // The string is used as it stands. The verifier checks region us-south and service s3 against
  // the Credential field it produces.
  call.request.aws_sigv4 = "aws:amz:us-south:s3";
  call.request.sigv4_key = "AKID";
  call.request.sigv4_secret = "s3cr3t";
  EXPECT_EQ(call.perform(), 1) << call.result.error;
  EXPECT_EQ(server.stop(), "");
  EXPECT_EQ(call.received, "line one\n");
  // The query is sent in canonical order, the valueless flag gains "=", and the double slash in
  // the path is kept.
  EXPECT_EQ(seen.target, "/results//training-log.txt?a=2&flag=&z=1");
  EXPECT_EQ(seen.get("x-amz-content-sha256"),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Only the head is saved; a GET has no body, and the script splits at the blank line.
  writeFile(captured, seen.head);

  // The script takes the captured file, then secret, key and region, and exits 0 only when its
  // signature equals the one sent.
  std::string command = "/usr/bin/python3 '" + script + "' '" + captured + "' ";
  EXPECT_EQ(std::system((command + "s3cr3t AKID us-south").c_str()), 0);
  // The check itself tells a wrong secret apart.
  EXPECT_NE(std::system((command + "wrong AKID us-south 2>/dev/null").c_str()),
            0);
}

// Trailing "?", empty pairs and the fragment are dropped, and a bare key gets "=". Pairs sort by
// key, then value: "a" precedes "a-b", and a=1 precedes a=3.
TEST(TransportModuleHttp, CanonicalQueryOrder) {
  using transport::module::canonicalQueryOrder;
  EXPECT_EQ(canonicalQueryOrder("http://h/b/k"), "http://h/b/k");
  EXPECT_EQ(canonicalQueryOrder("http://h/b/k?"), "http://h/b/k");
  EXPECT_EQ(canonicalQueryOrder("http://h/k?b=2&a-b=1&a=3&a=1&&c#frag"),
            "http://h/k?a=1&a=3&a-b=1&b=2&c=");
}

// ---------------------------------------------------------------------------
// WebSocket streams

constexpr size_t kMaxMessage = 32u << 20;

// Lets Ws close the stream on reset or destruction. The closing test shows this sends a close
// frame with code 1000.
struct WsClose {
  void operator()(ml_ws* ws) const { net().ws_close(ws); }
};
using Ws = std::unique_ptr<ml_ws, WsClose>;

Ws openWs(const std::string& url, std::string& error,
          size_t maxMessage = kMaxMessage) {
  const ml_header headers[] = {{"Authorization", "Bearer tok"}};
  ml_ws_config config{};
  config.url = url.c_str();
  config.origin = "http://localhost/";
  config.headers = headers;
  config.header_count = 1;
  config.subprotocol = "wss";
  config.max_message = maxMessage;
  char text[1024] = "untouched";
  ml_ws* ws = net().ws_open(&config, text, sizeof text);
  error = text;
  return Ws(ws);
}

struct Received {
  int outcome;
  std::string data;
  std::string error;
};

// Receives one message into r.data through appendTo. outcome is one of the ML_WS values, and the
// buffer again starts as "untouched".
Received receive(ml_ws* ws) {
  Received r;
  char text[1024] = "untouched";
  r.outcome = net().ws_receive(ws, appendTo, &r.data, text, sizeof text);
  r.error = text;
  return r;
}

// The handshake answer: base64 of the SHA-1 of the client key joined with the fixed WebSocket
// GUID. A 20-byte digest encodes to 28 characters.
std::string acceptKey(const std::string& key) {
  std::string input = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(),
       digest);
  unsigned char out[64];
  int n = EVP_EncodeBlock(out, digest, SHA_DIGEST_LENGTH);
  return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
}

// Reads the upgrade request and answers 101 with the matching accept key. An empty protocol leaves
// out Sec-WebSocket-Protocol.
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

// WebSocket frame opcodes as the tests write and read them.
enum Opcode : uint8_t {
  kContinuation = 0,
  kText = 1,
  kBinary = 2,
  kClose = 8,
  kPing = 9,
  kPong = 10
};

// Server frames carry no mask. A length of 300 gives 126 followed by 0x01 0x2c; 70000 gives 127
// followed by eight big-endian bytes.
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

// The two payload bytes hold the code big-endian: 1000 becomes 0x03 0xe8.
std::string closeFrame(uint16_t code) {
  std::string payload{static_cast<char>(code >> 8),
                      static_cast<char>(code & 0xff)};
  return frame(kClose, payload);
}

struct Frame {
  uint8_t opcode = 0;
  std::string payload;
  // Returns -1 for a non-close frame or a close without a code.
  int closeCode() const {
    if (opcode != kClose || payload.size() < 2) return -1;
    return (static_cast<uint8_t>(payload[0]) << 8) |
           static_cast<uint8_t>(payload[1]);
  }
};

// Reads one frame from the client, which must mask it.
Frame readFrame(Conn& conn) {
  // Byte 0's low nibble is the opcode and byte 1's top bit is the mask flag. A 126 or 127 in the
  // low seven bits means a 2-byte or 8-byte length follows.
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
  // Unmasks by XOR with the four mask bytes, cycling through them every four bytes.
  for (size_t i = 0; i < f.payload.size(); ++i) f.payload[i] ^= mask[i % 4];
  return f;
}

// The TLS context is declared before the server that borrows it, so it is built first and freed
// last. Every test in the fixture trusts the test CA through SSL_CERT_FILE.
class TransportModuleWebSocket : public ::testing::Test {
 protected:
  TransportModuleWebSocket()
      : tls_(Pki::serverContext(pki().server)),
        trust_("SSL_CERT_FILE", pki().caFile),
        server_(tls_.get()) {}

  std::string url(std::string_view target = "/") const {
    return server_.base("wss") + std::string(target);
  }

  SslCtx tls_;
  ScopedEnv trust_;
  Server server_;
};

TEST_F(TransportModuleWebSocket,
       OpeningHandshakeCarriesExactlyTheGivenHeaders) {
  Message seen;
  std::string sni = "untouched";
  server_.start([&](Server& s) {
    Conn conn = s.accept();
    sni = conn.serverName();
    seen = acceptUpgrade(conn);
    conn.write(closeFrame(1000));
    // Takes the client's close reply so the client's end of the closing exchange completes.
    readFrame(conn);
    conn.finish();
  });
  std::string error;
  Ws ws = openWs(url("/prefix/v3/models/T%201/monitor?last=20"), error);
  ASSERT_TRUE(ws) << error;
  EXPECT_EQ(receive(ws.get()).outcome, ML_WS_ENDED);
  // The stream is closed before stop, so any read still blocked in the script ends.
  ws.reset();
  EXPECT_EQ(server_.stop(), "");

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
  // The eight headers are Host, Origin, Authorization, Sec-WebSocket-Protocol,
  // Sec-WebSocket-Version, Upgrade, Sec-WebSocket-Key and Connection; nothing else may appear.
  EXPECT_EQ(seen.headers.size(), 8u) << seen.head;
  // Empty here because the URL names an IP address.
  EXPECT_EQ(sni, "");  // no server name for an address
}

TEST_F(TransportModuleWebSocket, MessagesArriveWholeAndAnyCloseCodeEnds) {
  const std::string big(1 << 20, 'b');
  Frame pong, closeReply;
  server_.start([&](Server& s) {
    Conn conn = s.accept();
    acceptUpgrade(conn);
    conn.write(frame(kText, "{\"status\":\"running\"}"));
    // A ping between messages must be answered with a pong and never surface as a message.
    conn.write(frame(kPing, "are you there"));
    // Three fragments in one write must come back as the single message "abcdef".
    conn.write(frame(kText, "ab", false) + frame(kContinuation, "cd", false) +
               frame(kContinuation, "ef"));
    conn.write(frame(kBinary, std::string_view(big).substr(0, 1000), false));
    conn.write(frame(kContinuation, std::string_view(big).substr(1000)));
    // An empty text message is still a message, with empty data.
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
  // Once ended, receiving again reports ended again.
  EXPECT_EQ(receive(ws.get()).outcome, ML_WS_ENDED);
  ws.reset();
  EXPECT_EQ(server_.stop(), "");
  EXPECT_EQ(pong.opcode, kPong);
  EXPECT_EQ(pong.payload, "are you there");
  EXPECT_EQ(closeReply.opcode, kClose);
}

TEST_F(TransportModuleWebSocket, ServerHangingUpBetweenMessagesEndsTheStream) {
  for (bool politely : {true, false}) {
    SCOPED_TRACE(politely ? "TLS close_notify" : "bare FIN");
    // Each pass has its own server on the fixture's context. The fixture's server_ is never
    // started and is stopped by its destructor.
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
    // The header announces 100 bytes but only 10 follow before a bare FIN.
    conn.write(frameHeader(kText, 100) + "0123456789");
    conn.drop();
  });
  std::string error;
  Ws ws = openWs(url(), error);
  ASSERT_TRUE(ws) << error;
  Received r = receive(ws.get());
  EXPECT_EQ(r.outcome, ML_WS_FAILED);
  EXPECT_NE(r.error, "");
  // Must not be mistaken for a normal close.
  EXPECT_FALSE(contains(r.error, "close 1000 (normal)"));
  ws.reset();
  EXPECT_EQ(server_.stop(), "");
}

TEST_F(TransportModuleWebSocket, ResetConnectionIsAFailure) {
  std::promise<void> opened;
  server_.start([&](Server& s) {
    Conn conn = s.accept();
    acceptUpgrade(conn);
    // The reset waits until openWs has returned, so the failure hits receive rather than the open.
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
  // 33u << 20 is 34603008 bytes, above kMaxMessage, which is 32 << 20 = 33554432; the error must
  // name that limit.
  EXPECT_TRUE(contains(r.error, "33554432")) << r.error;
  ws.reset();
  EXPECT_EQ(server_.stop(), "");
  // 1009 is the close code the client sends for a message too big.
  EXPECT_EQ(closeReply.closeCode(), 1009);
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
  // The limit is 1000: 600 + 400 = 1000 passes, and 600 + 401 = 1001 fails, so the limit is
  // inclusive and counts the whole message.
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
  // Closing the stream alone must send a close frame with code 1000.
  ws.reset();
  EXPECT_EQ(server_.stop(), "");
  EXPECT_EQ(closing.closeCode(), 1000);
}

TEST_F(TransportModuleWebSocket, AnotherSubprotocolInTheAnswerFailsTheOpen) {
  server_.start([](Server& s) {
    Conn conn = s.accept();
    acceptUpgrade(conn, "chat");
    // Waits until the client gives up on the open and closes.
    conn.waitForEnd();
  });
  std::string error;
  Ws ws = openWs(url(), error);
  EXPECT_FALSE(ws);
  EXPECT_TRUE(contains(error, "chat")) << error;
  EXPECT_EQ(server_.stop(), "");
}

TEST_F(TransportModuleWebSocket, RefusedUpgradeFailsTheOpenWithItsStatus) {
  server_.start([](Server& s) {
    Conn conn = s.accept();
    readRequest(conn);
    conn.write(reply(401, "{\"errors\":[]}"));
    conn.finish();
  });
  std::string error;
  Ws ws = openWs(url(), error);
  EXPECT_FALSE(ws);
  // The refused status must appear in the open's error text.
  EXPECT_TRUE(contains(error, "401")) << error;
  EXPECT_EQ(server_.stop(), "");
}

TEST_F(TransportModuleWebSocket, UntrustedCertificateFailsTheOpen) {
  // Overrides the fixture's trust for this test. On scope exit it restores the CA file, and the
  // fixture later restores the original value.
  ScopedEnv distrust("SSL_CERT_FILE", pki().otherCaFile);
  server_.start([](Server& s) { s.accept(); });
  std::string error;
  Ws ws = openWs(url(), error);
  EXPECT_FALSE(ws);
  EXPECT_TRUE(contains(error, "certificate")) << error;
  server_.stop();  // its TLS accept fails, as it should
}

TEST_F(TransportModuleWebSocket, CertificateForAnotherNameFailsTheOpen) {
  // wrongName is signed by the trusted CA, but its only SAN is other.example, while the URL names
  // 127.0.0.1.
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
  server_.start([&](Server& s) {
    Conn conn = s.accept();
    sni = conn.serverName();
    seen = acceptUpgrade(conn);
    conn.write(closeFrame(1000));
    readFrame(conn);
    conn.finish();
  });
  std::string error;
  Ws ws =
      openWs("wss://localhost:" + std::to_string(server_.port()) + "/m", error);
  ASSERT_TRUE(ws) << error;
  EXPECT_EQ(receive(ws.get()).outcome, ML_WS_ENDED);
  ws.reset();
  EXPECT_EQ(server_.stop(), "");
  EXPECT_EQ(sni, "localhost");
  EXPECT_EQ(seen.get("Host"), "localhost:" + std::to_string(server_.port()));
}

TEST(TransportModuleWsUrl, SplitsStreamAddresses) {
  using transport::module::parseWsUrl;
  std::string error;
  auto url =
      parseWsUrl("wss://ml.example.com/v3/models/T/monitor?last=5", error);
  ASSERT_TRUE(url) << error;
  EXPECT_EQ(url->host, "ml.example.com");
  // With no port given, port is "443" and hostHeader leaves it out.
  EXPECT_EQ(url->port, "443");
  EXPECT_EQ(url->hostHeader, "ml.example.com");
  EXPECT_EQ(url->target, "/v3/models/T/monitor?last=5");
  EXPECT_FALSE(url->ipLiteral);

  // The brackets are removed from host but kept in hostHeader, which also keeps the port. The
  // fragment is dropped, and the leading double slash stays.
  url = parseWsUrl("wss://[::1]:8443//v3/x#frag", error);
  ASSERT_TRUE(url) << error;
  EXPECT_EQ(url->host, "::1");
  EXPECT_EQ(url->port, "8443");
  EXPECT_EQ(url->hostHeader, "[::1]:8443");
  EXPECT_EQ(url->target, "//v3/x");
  EXPECT_TRUE(url->ipLiteral);

  // An empty path becomes "/" ahead of the query.
  url = parseWsUrl("wss://10.0.0.1?x=1", error);
  ASSERT_TRUE(url) << error;
  EXPECT_EQ(url->target, "/?x=1");
  EXPECT_TRUE(url->ipLiteral);

  // Each bad form must fail and leave an error text.
  for (const char* bad : {"https://h/", "wss://", "wss://h:0/", "wss://h:x/",
                          "wss://u:p@h/", "wss://h/a b", "wss://[::1/"}) {
    EXPECT_FALSE(parseWsUrl(bad, error)) << bad;
    EXPECT_NE(error, "") << bad;
  }
}

TEST(TransportModuleWsUrl, UnusableAddressFailsTheOpen) {
  std::string error;
  // The open must fail on the address alone, with a reason.
  Ws ws = openWs("wss://", error);
  EXPECT_FALSE(ws);
  EXPECT_NE(error, "");
}

}  // namespace
