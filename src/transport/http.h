// HTTP as the rest of the plugin sees it: one request, one reply.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace transport {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct BasicAuth {
  std::string user;
  std::string password;
};

// AWS Signature Version 4 for S3-compatible object storage. The region and
// the service go into the credential scope exactly as given.
struct SigV4 {
  std::string region;
  std::string accessKeyId;
  std::string secretAccessKey;
  std::string service = "s3";
};

// The headers of a reply that say what its body is, as they arrived (empty
// when absent).
struct ReplyHeaders {
  std::string etag;
  std::string lastModified;
  std::string contentLength;
  std::string contentRange;
  std::string contentMd5;
  std::string acceptRanges;
  std::string server;  // who answered, as it names itself
};

// Told the final reply's status and headers before the first byte of its
// body reaches the sink (not at all for a reply without a body).
using HeadersFn = std::function<void(long status, const ReplyHeaders&)>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  // When set, the body is streamed from this file instead of `body`.
  std::optional<std::string> bodyFile;
  std::optional<BasicAuth> basicAuth;
  std::optional<SigV4> sigv4;
  std::chrono::milliseconds timeout{0};  // 0: none
  bool followRedirects = true;
  // A GET whose body goes to a sink and may be taken up again where it
  // stopped when its connection breaks off mid-body (service/read_retries.h).
  bool resumable = false;
  // Called before the body is given to the sink again from its first byte;
  // false when what the sink took cannot be taken back. Unset: it cannot.
  std::function<bool()> restartBody;
  // Unset, or told the headers of the reply before its body.
  HeadersFn onHeaders;
};

struct HttpResponse {
  long status = 0;
  std::string body;  // empty when the body went to a sink
  // The wait the reply's Retry-After asks for, when it had one.
  std::optional<std::chrono::seconds> retryAfter = std::nullopt;
  ReplyHeaders headers = {};
};

// Receives the reply body as it arrives, with the status of the reply it
// belongs to (the final one, after redirects); returns false to abort.
using BodySink = std::function<bool(long status, std::string_view chunk)>;

// Progress of a transfer: bytes done and total (0 when unknown).
struct Progress {
  unsigned long long downDone = 0, downTotal = 0, upDone = 0, upTotal = 0;
};
using ProgressFn = std::function<void(const Progress&)>;

// Why no reply arrived, in the terms a user can act on.
enum class CauseKind {
  None,                  // not a failure of the connection
  HostNotResolved,       // the host name could not be resolved
  ConnectionRefused,     // the connection was refused
  TimedOut,              // the connection or the request timed out
  UntrustedCertificate,  // the server's certificate did not pass: see `tls`
  ProxyRefused,          // the proxy refused the tunnel
  ConnectionCut,         // closed before the reply was complete
  TlsHandshake,          // the TLS handshake failed otherwise: see `tls`
  // The way through the proxy could not be set up; `reason` says why,
  // naming the proxy.
  ProxyFailed,
  // The proxy does not speak what the scheme of its address says; `reason`
  // names it, `advice` the address to write. Trying again cannot help.
  ProxyMismatch,
  Other,  // something else: see `reason`
};

// Which problem a certificate or a TLS handshake had.
enum class TlsProblem {
  Unknown,            // not told more closely; `reason` may say
  Expired,            // `tlsDate`: when it expired
  NotYetValid,        // `tlsDate`: from when it is valid
  OtherNames,         // `tlsNames`: the names it is for
  SelfSigned,         // signed by itself
  UnknownCa,          // signed by a CA that is not trusted
  Revoked,            // revoked by its CA
  CaUnreadable,       // the trusted certificates could not be read
  ClientCertificate,  // the server wants a client certificate
  NoCommonProtocol,   // no TLS version or cipher in common
};

struct FailureCause {
  CauseKind kind = CauseKind::None;
  // "scheme://host[:port]" of the request, never with user information,
  // path, query or fragment; empty when unknown.
  std::string address;
  long proxyStatus = 0;  // ProxyRefused: the proxy's HTTP status, or 0
  // Other, TlsProblem::Unknown: a short plain reason; ProxyFailed,
  // ProxyMismatch: what happened; TimedOut: how long the set-up may take,
  // or empty.
  std::string reason;
  // UntrustedCertificate, TlsHandshake: which problem; the depth in the
  // server's chain of the certificate concerned (0: the server's own), its
  // date ("2026-01-31 12:00:00 UTC") and the names it is for.
  TlsProblem tls = TlsProblem::Unknown;
  int tlsDepth = 0;
  std::string tlsDate;
  std::string tlsNames;
  std::string advice = {};  // what to do, where it is known; may be empty
};

// No reply arrived: the connection failed, was reset, or the request could
// not be built. what() says why, in the network library's words; cause()
// names it for the user.
class TransportError : public std::runtime_error {
 public:
  explicit TransportError(const std::string& what, FailureCause cause = {})
      : std::runtime_error(what), cause_(std::move(cause)) {}

  const FailureCause& cause() const { return cause_; }

 private:
  FailureCause cause_;
};

// No reply that counts arrived because going on would have broken a rule
// the user must hear of: a redirect that would take the request body to
// another origin, or a proxy that refused or could not be used. what() is
// the message for the user, and names the address concerned.
class ReportedError : public TransportError {
 public:
  using TransportError::TransportError;
};

// The network stack itself cannot be loaded: an installation fault, not a
// network failure, so it is not a TransportError.
class ModuleUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A request whose connection was opened ahead of it, sent when asked.
// Destroyed unsent, it is never sent and its connection is closed unused.
class PreparedRequest {
 public:
  virtual ~PreparedRequest() = default;
  // Sends it, as HttpClient::send; once only.
  virtual HttpResponse send(const BodySink& sink,
                            const ProgressFn& progress) = 0;
  // Sends it and reads the whole reply body into the response.
  HttpResponse send();
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends the request and reads the whole reply body into the response.
  // Throws TransportError when no complete reply arrives.
  virtual HttpResponse send(const HttpRequest& request) = 0;
  // Like send, but the body goes to `sink` as it arrives.
  virtual HttpResponse send(const HttpRequest& request, const BodySink& sink,
                            const ProgressFn& progress) = 0;
  // Opens the connection `request` will travel on now, while the caller
  // does something else, and sends nothing until the returned request's
  // send(). By default nothing is opened ahead: the request is simply sent
  // then.
  virtual std::unique_ptr<PreparedRequest> prepare(const HttpRequest& request);
};

}  // namespace transport
