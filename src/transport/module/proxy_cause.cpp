/*
 * Turns a failure while setting up the way through a proxy into an ml_cause whose message names
 * the proxy and the variable it came from. curlProxyCause maps a libcurl result by its code, by
 * whether the proxy was reached and by the proxy's kind, and returns nothing for failures that are
 * not the proxy's. Where the failure points to a wrong scheme, the advice gives the address
 * rewritten with the other scheme.
 */
#include "transport/module/proxy_cause.h"

#include <string_view>

#include "transport/module/connect_limit.h"
#include "transport/module/failure_cause.h"

namespace transport::module {

namespace {

std::string named(const Proxy& proxy) {
  return "the proxy " + proxy.display + " (from " + proxy.variable + ")";
}

std::string writeAs(const std::string& address) {
  return "write its address as " + address;
}

bool isSocks(const Proxy& proxy) {
  return proxy.kind == ProxyKind::Socks4 || proxy.kind == ProxyKind::Socks5 ||
         proxy.kind == ProxyKind::Socks5h;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// What OpenSSL says when the answer to its handshake is not TLS at all.
bool notTlsAnswer(std::string_view detail) {
  return contains(detail, "wrong version number") ||
         contains(detail, "packet length too long") ||
         contains(detail, "record layer failure") ||
         contains(detail, "http request");
}

ml_cause tlsToPlainProxy(const Proxy& proxy, const std::string& what) {
  return adviceCause(ML_CAUSE_PROXY_SCHEME, named(proxy) + " " + what,
                     "if it is a plain HTTP proxy, " + writeAs(proxy.asHttp()));
}

}  // namespace

ml_cause proxyTimeoutCause(const Proxy& proxy, ProxyStep step,
                           std::chrono::milliseconds limit) {
  std::string within = " within " + limitText(limit);
  if (step == ProxyStep::Connect) {
    return adviceCause(ML_CAUSE_PROXY_FAILED,
                       "no connection to " + named(proxy) + within,
                       "check the address, or raise ML_CONNECT_TIMEOUT");
  }
  if (proxy.kind == ProxyKind::Https && step == ProxyStep::Handshake) {
    return tlsToPlainProxy(proxy, "did not finish the TLS handshake" + within);
  }
  if (isSocks(proxy) && step == ProxyStep::Handshake) {
    return adviceCause(
        ML_CAUSE_PROXY_SCHEME,
        named(proxy) + " did not answer the SOCKS handshake" + within,
        "if it is an HTTP proxy, " + writeAs(proxy.asHttp()));
  }
  return adviceCause(
      ML_CAUSE_PROXY_FAILED,
      named(proxy) + " did not answer the tunnel request" + within,
      "check that the proxy works, or raise ML_CONNECT_TIMEOUT");
}

ml_cause proxyUnreachableCause(const Proxy& proxy, const std::string& why) {
  std::string what = why.empty() ? "was refused" : "failed: " + why;
  return adviceCause(ML_CAUSE_PROXY_FAILED,
                     "the connection to " + named(proxy) + " " + what,
                     "check the address in " + proxy.variable);
}

ml_cause proxySpeaksTlsCause(const Proxy& proxy) {
  return adviceCause(ML_CAUSE_PROXY_SCHEME,
                     named(proxy) + " answered the tunnel request with TLS",
                     "it is an HTTPS proxy: " + writeAs(proxy.asHttps()));
}

std::optional<ml_cause> curlProxyCause(const Proxy& proxy,
                                       const CurlProxySetup& setup,
                                       std::chrono::milliseconds limit) {
  bool https = proxy.kind == ProxyKind::Https;
  switch (setup.rc) {
    case CURLE_COULDNT_RESOLVE_PROXY:
      return adviceCause(
          ML_CAUSE_PROXY_FAILED,
          "the host of " + named(proxy) + " could not be resolved",
          "check the address in " + proxy.variable);
    case CURLE_COULDNT_CONNECT:
      // Without a TCP connection libcurl's words are dropped and the message reads "was refused";
      // once the proxy was reached, its detail is kept.
      return proxyUnreachableCause(
          proxy, setup.reachedProxy ? setup.detail : std::string());
    case CURLE_OPERATION_TIMEDOUT:
      // The step is inferred: no TCP connection means Connect; after it, an https or SOCKS proxy
      // is still in its handshake and an http proxy is still waiting on CONNECT.
      if (!setup.reachedProxy) {
        return proxyTimeoutCause(proxy, ProxyStep::Connect, limit);
      }
      return proxyTimeoutCause(
          proxy,
          https || isSocks(proxy) ? ProxyStep::Handshake : ProxyStep::Tunnel,
          limit);
    case CURLE_SSL_CONNECT_ERROR:
      // For an http or SOCKS proxy this error comes from TLS with the service itself, so it is
      // left to the caller.
      if (!https) return std::nullopt;
      return tlsToPlainProxy(proxy, notTlsAnswer(setup.detail)
                                        ? "answered the TLS handshake with "
                                          "something that is not TLS"
                                        : "broke off the TLS handshake");
    case CURLE_PROXY:
      // CURLPX_BAD_VERSION means the answer to the SOCKS greeting carried another version byte,
      // the mark of a proxy that speaks something else.
      if (setup.socksError == CURLPX_BAD_VERSION) {
        return adviceCause(
            ML_CAUSE_PROXY_SCHEME,
            named(proxy) + " did not answer as a SOCKS proxy",
            "if it is an HTTP proxy, " + writeAs(proxy.asHttp()));
      }
      return adviceCause(ML_CAUSE_PROXY_FAILED,
                         named(proxy) + " refused: " + setup.detail);
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
      if (proxy.kind != ProxyKind::Http) return std::nullopt;
      return adviceCause(
          ML_CAUSE_PROXY_FAILED,
          named(proxy) +
              " ended the connection without an HTTP answer "
              "to the tunnel request",
          "if it is an HTTPS proxy, " + writeAs(proxy.asHttps()));
    default:
      return std::nullopt;
  }
}

ml_cause setupTimeoutCause(std::chrono::milliseconds limit) {
  return adviceCause(ML_CAUSE_TIMEOUT,
                     "the connection was not set up within " + limitText(limit),
                     "raise ML_CONNECT_TIMEOUT if the network is slow");
}

}  // namespace transport::module
