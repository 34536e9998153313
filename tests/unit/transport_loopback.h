// What the network module's tests share: scratch files and environment, a
// throwaway certificate authority, and small loopback servers (plain or TLS)
// that each test starts and stops itself.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "temp_dir.h"
#include "transport/net_abi.h"

namespace loopback {

namespace fs = std::filesystem;

// The network module's C table.
inline const ml_net_api& net() { return *ml_net_module(); }

// Folds ASCII A to Z to lower case one byte at a time and leaves every other byte as it is, so
// Message can match header names regardless of case.
inline std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Returns true for an empty part as well, because find of an empty view returns 0.
inline bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// ---------------------------------------------------------------------------
// Scratch files and environment

using scratch::TempDir;

// Opens in binary mode and truncates any earlier file, so the bytes land unchanged, zero bytes
// included.
inline void writeFile(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Sets or clears one environment variable for a scope and restores its earlier state on
// destruction. Copying is deleted so the restore runs exactly once. name_ keeps the caller's
// pointer, so the name must outlive the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied out before setenv, because the pointer getenv returned need not stay
    // valid once the variable changes.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  // Unsets the variable for the scope.
  explicit ScopedEnv(const char* name) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::unsetenv(name);
  }
  // A variable that was unset before is unset again rather than set to empty. That is why old_ is
  // an optional and not a plain string.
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
  // Deleters that let unique_ptr release OpenSSL objects through their own free functions.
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

// A private key and the certificate carrying its public half, both owned.
struct Identity {
  PKey key;
  Cert cert;
};

// The context names both the issuer and the subject, which the "hash" and "keyid" values need to
// find key identifiers. A value OpenSSL cannot parse yields null and a throw.
inline void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("bad certificate extension");
  // X509_add_ext stores its own copy, so the built extension is freed right after.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `name`, signed by `issuer` (self-signed when null).
inline Identity makeIdentity(const char* name, const Identity* issuer,
                             const char* altNames) {
  // One counter for the whole process, so each certificate gets its own serial: 1 for the first, 2
  // for the next, and so on.
  static long serial = 1;
  Identity id;
  id.key.reset(EVP_EC_gen("P-256"));
  id.cert.reset(X509_new());
  X509* cert = id.cert.get();
  // A version field of 2 encodes X.509 v3, the version that carries the extensions added below.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  // Valid from one hour ago until a day ahead, so a small clock difference does not make a fresh
  // certificate not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, id.key.get());
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name), -1,
                             -1, 0);
  // A root is its own issuer: it names its own subject as issuer and is signed with its own key
  // further down.
  X509* signer = issuer ? issuer->cert.get() : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(signer));
  addExtension(cert, signer, NID_subject_key_identifier, "hash");
  // A leaf gets CA:FALSE, server use and the given subject alternative names. A root gets CA:TRUE
  // and may sign certificates and revocation lists.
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

struct Pki {
  Pki()
      : ca(makeIdentity("Test CA", nullptr, nullptr)),
        otherCa(makeIdentity("Other CA", nullptr, nullptr)),
        server(makeIdentity("server", &ca, "IP:127.0.0.1,DNS:localhost")),
        wrongName(makeIdentity("elsewhere", &ca, "DNS:other.example")),
        caFile(dir.file("ca.pem")),
        otherCaFile(dir.file("other-ca.pem")) {
    // Only the two roots go to disk, for clients to trust. Server identities stay in memory and
    // reach a server through serverContext.
    writePem(caFile, ca);
    writePem(otherCaFile, otherCa);
  }

  static void writePem(const std::string& path, const Identity& id) {
    FILE* out = std::fopen(path.c_str(), "w");
    PEM_write_X509(out, id.cert.get());
    std::fclose(out);
  }

  // Builds a server-side TLS context that presents the given certificate and key. The caller owns
  // the result.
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

// Built on first call only, so the key and certificate work runs once per process, and never for
// tests that do not ask for it.
inline const Pki& pki() {
  static const Pki instance;
  return instance;
}

// ---------------------------------------------------------------------------
// Loopback servers

// One accepted connection, plain or TLS, with blocking reads and writes.
class Conn {
 public:
  Conn(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  // The moved-from object is left with -1 and null, so its destructor's drop closes nothing.
  Conn(Conn&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)),
        ssl_(std::exchange(other.ssl_, nullptr)),
        pending_(std::move(other.pending_)) {}
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  ~Conn() { drop(); }

  // SSL_write and send may take only part of the data, so the loop runs until all of it is out.
  // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. The throw ends the script,
  // and Server::stop reports it.
  void write(std::string_view data) {
    while (!data.empty()) {
      long n = ssl_
                   ? SSL_write(ssl_, data.data(), static_cast<int>(data.size()))
                   : ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("server write failed");
      data.remove_prefix(static_cast<size_t>(n));
    }
  }

  // Bytes past n stay in pending_ for the next read, so a body that arrived with its head is not
  // lost.
  std::string readExact(size_t n) {
    while (pending_.size() < n) {
      if (!fill()) throw std::runtime_error("client ended early");
    }
    std::string out = pending_.substr(0, n);
    pending_.erase(0, n);
    return out;
  }

  // The result ends with the delimiter itself. The whole buffer is searched again after each fill.
  std::string readUntil(std::string_view delimiter) {
    for (;;) {
      size_t at = pending_.find(delimiter);
      if (at != std::string::npos) return readExact(at + delimiter.size());
      if (!fill()) throw std::runtime_error("client ended early");
    }
  }

  // Whether the client sent anything (or ended) within `ms` milliseconds.
  bool stirsWithin(int ms) {
    // Bytes already buffered here, or decrypted and held inside OpenSSL, do not show in a poll of
    // the socket, so both are checked first.
    if (!pending_.empty() || (ssl_ && SSL_pending(ssl_) > 0)) return true;
    pollfd watch{fd_, POLLIN, 0};
    // poll also reports readiness on end of stream or hangup, which counts as stirring here.
    return ::poll(&watch, 1, ms) > 0;
  }

  // Reads and discards until the client closes.
  void waitForEnd() {
    while (fill()) pending_.clear();
  }

  // Starts TLS as the server on a connection accepted in plain text (a
  // proxy's tunnel, once CONNECT has been answered).
  void startTls(SSL_CTX* tls) {
    // Plain-text bytes read past the CONNECT exchange would be lost to the TLS layer.
    if (!pending_.empty()) throw std::runtime_error("bytes before TLS");
    SSL* ssl = SSL_new(tls);
    SSL_set_fd(ssl, fd_);
    // ssl_ is set before the handshake, so if SSL_accept fails and throws, the destructor still
    // frees it.
    ssl_ = ssl;
    if (SSL_accept(ssl) != 1) throw std::runtime_error("TLS accept failed");
  }

  // Returns the name the client sent in SNI. It is empty on a plain connection or when no name was
  // sent.
  std::string serverName() const {
    const char* name =
        ssl_ ? SSL_get_servername(ssl_, TLSEXT_NAMETYPE_host_name) : nullptr;
    return name ? name : "";
  }

  // Ends the connection politely: TLS close_notify, then FIN.
  void finish() {
    if (ssl_) SSL_shutdown(ssl_);
    drop();
  }

  // Ends it without TLS close_notify: a bare FIN.
  void drop() {
    // Frees the SSL object before closing its socket. Both members are cleared, so a second call
    // does nothing.
    if (ssl_) SSL_free(std::exchange(ssl_, nullptr));
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

  // Ends it with a TCP reset.
  void reset() {
    // Linger on with a zero timeout makes close send a reset instead of a FIN.
    linger hard{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    drop();
  }

 private:
  // Performs one read of at most 16384 bytes into pending_. End of stream and errors both return
  // false, and callers treat them alike.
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
  // The zeroed address has port 0, so the kernel picks a free port, which getsockname reads back.
  // SIGPIPE is ignored for the whole process.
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

  // Any std::exception leaving the script is kept in failure_. stop reads it only after the join,
  // so the two threads never touch it at once.
  void start(std::function<void(Server&)> script) {
    thread_ = std::thread([this, script = std::move(script)] {
      try {
        script(*this);
      } catch (const std::exception& e) {
        failure_ = e.what();
      }
    });
  }

  // Blocks until a client connects. TCP_NODELAY sends each small write at once. For TLS the
  // handshake happens here, and conn exists before SSL_accept so a failure still frees the socket
  // and SSL object.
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

  // Shutting the listener down first makes an accept blocked in the script fail, so the join can
  // end. The descriptor is closed only after the join. A second call just returns the same failure
  // text.
  std::string stop() {
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(std::exchange(listener_, -1));
    return failure_;
  }

 private:
  // Borrowed, not owned. The context must outlive the server.
  SSL_CTX* tls_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string failure_;
};

// Headers are kept in arrival order with duplicates, so count can reveal a repeated field. head is
// the raw text up to and including the blank line.
struct Message {
  std::string method, target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string head, body;

  int count(std::string_view name) const {
    int n = 0;
    for (const auto& h : headers) n += lower(h.first) == lower(name);
    return n;
  }
  // Returns the first match's value. An absent header and an empty one both give "".
  std::string get(std::string_view name) const {
    for (const auto& h : headers) {
      if (lower(h.first) == lower(name)) return h.second;
    }
    return "";
  }
};

// For "GET /a?b HTTP/1.1", sp1 is 3 and sp2 is 8, so target is substr(4, 4), which is "/a?b". A
// body is read only when Content-Length is present; chunked bodies are left unread.
inline Message readRequest(Conn& conn) {
  Message m;
  m.head = conn.readUntil("\r\n\r\n");
  std::string_view rest(m.head);
  size_t eol = rest.find("\r\n");
  std::string_view line = rest.substr(0, eol);
  size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
  m.method = line.substr(0, sp1);
  m.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  rest.remove_prefix(eol + 2);
  // head ends in "\r\n\r\n", so after the last field rest is just "\r\n" and find returns 0, which
  // ends the loop.
  while ((eol = rest.find("\r\n")) > 0 && eol != std::string_view::npos) {
    std::string_view field = rest.substr(0, eol);
    size_t colon = field.find(':');
    std::string_view value = field.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    m.headers.emplace_back(field.substr(0, colon), value);
    rest.remove_prefix(eol + 2);
  }
  if (m.count("Content-Length")) {
    m.body = conn.readExact(std::stoul(m.get("Content-Length")));
  }
  return m;
}

// Each line in extraHeaders must end in "\r\n" itself. The reason phrase is fixed, and Connection:
// close goes with every reply.
inline std::string reply(int status, std::string_view body,
                         std::string_view extraHeaders = "") {
  return "HTTP/1.1 " + std::to_string(status) + " Whatever\r\n" +
         "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + std::string(extraHeaders) + "\r\n" +
         std::string(body);
}

// A body sink that appends to the std::string at `ctx`.
inline size_t appendTo(void* ctx, const char* data, size_t len) {
  // Returns the full length, taking every byte offered.
  static_cast<std::string*>(ctx)->append(data, len);
  return len;
}

}  // namespace loopback
