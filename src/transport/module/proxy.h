// The proxy a WebSocket stream goes through, chosen from the environment the
// way libcurl chooses one for the HTTP requests, so that both reach the
// service by the same road.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace transport::module {

// A proxy setting that cannot be used; what() says why, for people, and
// never holds the proxy's password.
class ProxyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The proxy answered the tunnel request with a refusal: an HTTP status
// other than 2xx (`status`), or an answer that is not HTTP (`status` 0).
class TunnelRefused : public ProxyError {
 public:
  TunnelRefused(const std::string& what, long status)
      : ProxyError(what), status(status) {}
  long status;
};

// The proxy does not speak what the scheme of its address says: it
// answered a SOCKS greeting with something else, say. `advice` says what
// to write instead.
class ProxyMismatch : public ProxyError {
 public:
  ProxyMismatch(const std::string& what, std::string advice)
      : ProxyError(what), advice(std::move(advice)) {}
  std::string advice;
};

// What a proxy speaks, as the scheme of its address says.
enum class ProxyKind {
  Http,     // http://: a tunnel with CONNECT
  Https,    // https://: the same, over TLS to the proxy
  Socks4,   // socks4://, socks4a://
  Socks5,   // socks5://: the name is resolved here
  Socks5h,  // socks5h://: the name is resolved by the proxy
};

// A proxy read from the environment.
struct Proxy {
  ProxyKind kind = ProxyKind::Http;
  std::string scheme;  // as libcurl reads it, in lower case: "http", ...
  std::string host;    // name or address, without IPv6 brackets
  // As in libcurl when the address names none: "443" for https, else "1080".
  std::string port;
  // Basic credentials, percent-decoded, when the address carries any.
  std::optional<std::string> user;
  std::string password;
  std::string display;   // "http://host:port": for messages, no credentials
  std::string variable;  // the environment variable it was read from

  // "http://host:port" with the scheme of HTTP proxies: what to write in
  // `variable` when the proxy turns out to speak plain HTTP.
  std::string asHttp() const;
  // The same address with https://.
  std::string asHttps() const;
};

// Reads one environment variable; null when it is not set.
using EnvReader = std::function<const char*(const char*)>;

// The proxy libcurl takes for a request to `scheme`://`host` (a name, or
// an address without IPv6 brackets): for https (and wss), the first of
// https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY that is set and not empty;
// for http, http_proxy (never HTTP_PROXY), all_proxy, ALL_PROXY; none when
// no_proxy (or, when that is unset or empty, NO_PROXY) matches the host.
// Throws ProxyError for a proxy address that cannot be used (an unknown
// scheme, no host, a bad port, bad percent-encoding).
std::optional<Proxy> requestProxy(std::string_view scheme,
                                  std::string_view host, const EnvReader& env);

// The proxy for a stream to `host`: requestProxy for https, which must be
// one a stream can go through (http, socks5, socks5h); ProxyError for
// another.
std::optional<Proxy> streamProxy(std::string_view host, const EnvReader& env);

// Reads a proxy address: [scheme://][user[:password]@]host[:port][/...],
// the scheme one of http (the default), https, socks4, socks4a, socks5,
// socks5h. `variable` names where it came from, for messages.
Proxy parseProxyUrl(std::string_view url, std::string_view variable);

// Whether a no_proxy list exempts `host`, with libcurl's rules: the list
// "*" exempts every host; otherwise entries are separated by commas or
// blanks. A host name matches an entry that equals it or that it ends with
// after a full stop ("example.com" and ".example.com" both cover
// "www.example.com", not "badexample.com"), ignoring case and one trailing
// full stop. An address matches an entry that is the same address, or a
// network written with a prefix length ("127.0.0.0/8", "fd00::/8").
bool noProxyMatches(std::string_view host, std::string_view list);

// The CONNECT request that opens a tunnel to host:port through `proxy`.
std::string connectRequest(const Proxy& proxy, std::string_view host,
                           std::string_view port);

// Checks the proxy's answer to CONNECT (its status line and header fields,
// up to the empty line). Throws TunnelRefused naming the proxy and the
// status when the tunnel was not opened.
void checkConnectReply(const Proxy& proxy, std::string_view target,
                       std::string_view head);

// Whether `bytes` begin as a TLS record does (a handshake or an alert): the
// answer of a server that speaks TLS to one that did not.
bool looksLikeTls(std::string_view bytes);

// SOCKS5 (RFC 1928), with user name and password (RFC 1929) when the
// proxy's address carries them. Each function throws ProxyError, naming
// the proxy, for an answer that refuses or is not SOCKS5.

// The greeting: the methods offered, no authentication and, with
// credentials, user name and password.
std::string socksGreeting(const Proxy& proxy);
// Checks the proxy's choice of method (2 bytes); true when it chose user
// name and password, which must then be sent.
bool checkSocksChoice(const Proxy& proxy, std::string_view answer);
// The user name and password request; ProxyError when either is longer than
// 255 bytes.
std::string socksLogin(const Proxy& proxy);
// Checks the answer to the login (2 bytes).
void checkSocksLogin(const Proxy& proxy, std::string_view answer);
// The request to connect to `host` (an IPv4 or IPv6 address, or a name of
// at most 255 bytes, which the proxy resolves) and `port`.
std::string socksConnect(const Proxy& proxy, std::string_view host,
                         std::string_view port);
// The length of the whole answer to the connect request, read from its
// first five bytes.
std::size_t socksReplyLength(const Proxy& proxy, std::string_view head);
// Checks the answer to the connect request; `target` names it in messages.
void checkSocksReply(const Proxy& proxy, std::string_view target,
                     std::string_view answer);

}  // namespace transport::module
