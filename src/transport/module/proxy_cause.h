// Why the way through a proxy could not be set up, in words that name the
// proxy and, where the failure shows it, the address to write instead.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string>

#include "transport/module/proxy.h"
#include "transport/net_abi.h"

namespace transport::module {

// The steps of setting up the way through a proxy.
enum class ProxyStep {
  Connect,    // the TCP connection to the proxy
  Handshake,  // TLS to an https:// proxy, the greeting of a SOCKS proxy
  Tunnel,     // CONNECT, or SOCKS's connect request
};

// A step that did not end within `limit`. A proxy that never finishes the
// handshake its scheme names most likely speaks something else: then the
// cause says which address to write.
ml_cause proxyTimeoutCause(const Proxy& proxy, ProxyStep step,
                           std::chrono::milliseconds limit);

// The connection to the proxy failed: refused, or `why` (the system's
// words; empty when refused).
ml_cause proxyUnreachableCause(const Proxy& proxy, const std::string& why);

// An http:// proxy whose answer to CONNECT is TLS: it is an HTTPS proxy.
ml_cause proxySpeaksTlsCause(const Proxy& proxy);

// How a libcurl transfer through a proxy ended before its request was sent.
struct CurlProxySetup {
  CURLcode rc = CURLE_OK;
  bool reachedProxy = false;  // the TCP connection to the proxy was made
  long socksError = 0;        // CURLINFO_PROXY_ERROR
  std::string detail;         // libcurl's words, as in its error buffer
};

// The cause of such a transfer, or nothing when the failure is not one of
// the way through the proxy (the service's certificate, say).
std::optional<ml_cause> curlProxyCause(const Proxy& proxy,
                                       const CurlProxySetup& setup,
                                       std::chrono::milliseconds limit);

// The cause of a transfer without a proxy whose connection was not set up
// within `limit`.
ml_cause setupTimeoutCause(std::chrono::milliseconds limit);

}  // namespace transport::module
