// The proxy a WebSocket stream goes through, chosen from the environment the
// way libcurl chooses one for the HTTP requests, so that both reach the
// service by the same road.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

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

// An HTTP proxy that tunnels with CONNECT.
struct Proxy {
  std::string host;  // name or address, without IPv6 brackets
  std::string port;  // "1080" when the address names none, as in libcurl
  // Basic credentials, percent-decoded, when the address carries any.
  std::optional<std::string> user;
  std::string password;
  std::string display;   // "http://host:port": for messages, no credentials
  std::string variable;  // the environment variable it was read from
};

// Reads one environment variable; null when it is not set.
using EnvReader = std::function<const char*(const char*)>;

// The proxy for a stream to `host` (a name, or an address without IPv6
// brackets), read as libcurl reads it for an https address: the first of
// https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY that is set and not empty;
// none when no_proxy (or, when that is unset or empty, NO_PROXY) matches the
// host. Throws ProxyError for a proxy address that cannot be used (a scheme
// other than http, no host, a bad port, bad percent-encoding).
std::optional<Proxy> streamProxy(std::string_view host, const EnvReader& env);

// Reads a proxy address: [http://][user[:password]@]host[:port][/...].
// `variable` names where it came from, for messages.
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

}  // namespace transport::module
