// The causes that name a proxy, from libcurl's outcome and the stream's
// steps.
#include "transport/module/proxy_cause.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;
using namespace transport::module;

Proxy causeProxyAt(const char* url) {
  return parseProxyUrl(url, "https_proxy");
}

TEST(TransportModuleProxyCause, LibcurlOutcomesNameTheProxy) {
  struct Case {
    const char* proxy;
    CURLcode rc;
    bool reached;
    long socksError;
    const char* detail;
    int kind;
    const char* reason;
    const char* advice;
  } cases[] = {
      {"https://u:secret@127.0.0.1:3128", CURLE_OPERATION_TIMEDOUT, true, 0, "",
       ML_CAUSE_PROXY_SCHEME,
       "the proxy https://127.0.0.1:3128 (from https_proxy) did not finish "
       "the TLS handshake within 2 s",
       "if it is a plain HTTP proxy, write its address as "
       "http://127.0.0.1:3128"},
      {"https://p:3128", CURLE_SSL_CONNECT_ERROR, true, 0,
       "error:0A00010B:SSL routines::wrong version number",
       ML_CAUSE_PROXY_SCHEME,
       "the proxy https://p:3128 (from https_proxy) answered the TLS "
       "handshake with something that is not TLS",
       "if it is a plain HTTP proxy, write its address as http://p:3128"},
      {"https://p:3128", CURLE_SSL_CONNECT_ERROR, true, 0,
       "unexpected eof while reading", ML_CAUSE_PROXY_SCHEME,
       "the proxy https://p:3128 (from https_proxy) broke off the TLS "
       "handshake",
       "if it is a plain HTTP proxy, write its address as http://p:3128"},
      {"http://p:3128", CURLE_OPERATION_TIMEDOUT, true, 0, "",
       ML_CAUSE_PROXY_FAILED,
       "the proxy http://p:3128 (from https_proxy) did not answer the tunnel "
       "request within 2 s",
       "check that the proxy works, or raise ML_CONNECT_TIMEOUT"},
      {"http://p:3128", CURLE_OPERATION_TIMEDOUT, false, 0, "",
       ML_CAUSE_PROXY_FAILED,
       "no connection to the proxy http://p:3128 (from https_proxy) within "
       "2 s",
       "check the address, or raise ML_CONNECT_TIMEOUT"},
      {"http://p:3128", CURLE_RECV_ERROR, true, 0, "", ML_CAUSE_PROXY_FAILED,
       "the proxy http://p:3128 (from https_proxy) ended the connection "
       "without an HTTP answer to the tunnel request",
       "if it is an HTTPS proxy, write its address as https://p:3128"},
      {"socks5h://p:1080", CURLE_OPERATION_TIMEDOUT, true, 0, "",
       ML_CAUSE_PROXY_SCHEME,
       "the proxy socks5h://p:1080 (from https_proxy) did not answer the "
       "SOCKS handshake within 2 s",
       "if it is an HTTP proxy, write its address as http://p:1080"},
      {"socks5://p:1080", CURLE_PROXY, true, CURLPX_BAD_VERSION, "",
       ML_CAUSE_PROXY_SCHEME,
       "the proxy socks5://p:1080 (from https_proxy) did not answer as a "
       "SOCKS proxy",
       "if it is an HTTP proxy, write its address as http://p:1080"},
      {"socks5://p:1080", CURLE_PROXY, true, CURLPX_REPLY_CONNECTION_REFUSED,
       "Can't complete SOCKS5 connection", ML_CAUSE_PROXY_FAILED,
       "the proxy socks5://p:1080 (from https_proxy) refused: Can't complete "
       "SOCKS5 connection",
       ""},
      {"http://p:3128", CURLE_COULDNT_CONNECT, false, 0, "",
       ML_CAUSE_PROXY_FAILED,
       "the connection to the proxy http://p:3128 (from https_proxy) was "
       "refused",
       "check the address in https_proxy"},
      {"http://p:3128", CURLE_COULDNT_RESOLVE_PROXY, false, 0, "",
       ML_CAUSE_PROXY_FAILED,
       "the host of the proxy http://p:3128 (from https_proxy) could not be "
       "resolved",
       "check the address in https_proxy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.proxy) + " " + curl_easy_strerror(c.rc));
    CurlProxySetup setup{c.rc, c.reached, c.socksError, c.detail};
    auto cause =
        curlProxyCause(causeProxyAt(c.proxy), setup, milliseconds(2000));
    ASSERT_TRUE(cause);
    EXPECT_EQ(cause->kind, c.kind);
    EXPECT_STREQ(cause->reason, c.reason);
    EXPECT_STREQ(cause->advice, c.advice);
  }
}

TEST(TransportModuleProxyCause, FailuresThatAreNotTheProxysAreLeftAlone) {
  CurlProxySetup certificate{CURLE_PEER_FAILED_VERIFICATION, true, 0, ""};
  EXPECT_FALSE(curlProxyCause(causeProxyAt("https://p:1"), certificate,
                              milliseconds(1000)));
  // TLS belongs to the service behind an http:// proxy.
  CurlProxySetup tls{CURLE_SSL_CONNECT_ERROR, true, 0, ""};
  EXPECT_FALSE(
      curlProxyCause(causeProxyAt("http://p:1"), tls, milliseconds(1000)));
}

TEST(TransportModuleProxyCause, StreamStepsAndTheTlsAnswer) {
  Proxy proxy = causeProxyAt("http://p:3128");
  ml_cause tunnel =
      proxyTimeoutCause(proxy, ProxyStep::Tunnel, milliseconds(30000));
  EXPECT_EQ(tunnel.kind, ML_CAUSE_PROXY_FAILED);
  EXPECT_STREQ(tunnel.reason,
               "the proxy http://p:3128 (from https_proxy) did not answer the "
               "tunnel request within 30 s");
  ml_cause tls = proxySpeaksTlsCause(proxy);
  EXPECT_EQ(tls.kind, ML_CAUSE_PROXY_SCHEME);
  EXPECT_STREQ(tls.advice,
               "it is an HTTPS proxy: write its address as https://p:3128");
  ml_cause direct = setupTimeoutCause(milliseconds(5000));
  EXPECT_EQ(direct.kind, ML_CAUSE_TIMEOUT);
  EXPECT_STREQ(direct.reason, "the connection was not set up within 5 s");
}

}  // namespace
