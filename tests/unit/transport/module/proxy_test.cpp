// Proxy addresses by scheme, and the SOCKS5 messages of a stream's tunnel.
#include "transport/module/proxy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using transport::module::Proxy;
using transport::module::ProxyError;
using transport::module::ProxyKind;
using transport::module::ProxyMismatch;
using transport::module::TunnelRefused;

Proxy schemeProxyAt(const char* url) {
  return transport::module::parseProxyUrl(url, "https_proxy");
}

std::string socksBytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

TEST(TransportModuleProxy, SchemesAsLibcurlTakesThem) {
  struct Case {
    const char* url;
    ProxyKind kind;
    const char *port, *display, *asHttp;
  } cases[] = {
      {"http://p:1", ProxyKind::Http, "1", "http://p:1", "http://p:1"},
      {"https://p", ProxyKind::Https, "443", "https://p:443", "http://p:443"},
      {"HTTPS://u:secret@p:3128", ProxyKind::Https, "3128", "https://p:3128",
       "http://p:3128"},
      {"socks5://p", ProxyKind::Socks5, "1080", "socks5://p:1080",
       "http://p:1080"},
      {"socks5h://[::1]:9", ProxyKind::Socks5h, "9", "socks5h://[::1]:9",
       "http://[::1]:9"},
      {"socks4a://p:2", ProxyKind::Socks4, "2", "socks4a://p:2", "http://p:2"},
  };
  for (const auto& c : cases) {
    Proxy proxy = schemeProxyAt(c.url);
    EXPECT_EQ(proxy.kind, c.kind) << c.url;
    EXPECT_EQ(proxy.port, c.port) << c.url;
    EXPECT_EQ(proxy.display, c.display) << c.url;
    EXPECT_EQ(proxy.asHttp(), c.asHttp) << c.url;
  }
  EXPECT_EQ(schemeProxyAt("http://p:1").asHttps(), "https://p:1");
  try {
    schemeProxyAt("ftp://u:secret@p:1");
    ADD_FAILURE() << "an unknown scheme was taken";
  } catch (const ProxyError& e) {
    EXPECT_EQ(std::string(e.what()),
              "the proxy in https_proxy is a ftp:// proxy, which is not "
              "known; write it as http://host:port");
  }
}

TEST(TransportModuleProxy, RequestsOfEachSchemeReadTheirOwnVariables) {
  using transport::module::requestProxy;
  using transport::module::streamProxy;
  std::map<std::string, std::string> env;
  auto reader = [&env](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  auto chosen = [&](const char* scheme) -> std::string {
    auto proxy = requestProxy(scheme, "ml.test", reader);
    return proxy ? proxy->variable + " " + proxy->display : "direct";
  };
  env = {{"http_proxy", "p:1"}, {"HTTP_PROXY", "p:2"}, {"https_proxy", "p:3"}};
  EXPECT_EQ(chosen("http"), "http_proxy http://p:1");
  EXPECT_EQ(chosen("https"), "https_proxy http://p:3");
  env = {{"HTTP_PROXY", "p:2"}, {"ALL_PROXY", "socks5h://p:4"}};
  // libcurl never reads HTTP_PROXY
  EXPECT_EQ(chosen("http"), "ALL_PROXY socks5h://p:4");

  // A stream goes through http, socks5 and socks5h proxies only.
  for (const char* ok : {"http://p:1", "socks5://p:1", "socks5h://p:1"}) {
    env = {{"https_proxy", ok}};
    EXPECT_TRUE(streamProxy("ml.test", reader)) << ok;
  }
  for (const char* refused : {"https://p:1", "socks4://p:1", "socks4a://p:1"}) {
    env = {{"https_proxy", refused}};
    EXPECT_THROW(streamProxy("ml.test", reader), ProxyError) << refused;
  }
}

TEST(TransportModuleProxy, SocksGreetingAndLogin) {
  using namespace transport::module;
  EXPECT_EQ(socksGreeting(schemeProxyAt("socks5://p:1")),
            socksBytes({5, 1, 0}));
  Proxy withLogin = schemeProxyAt("socks5h://us%20er:pw@p:1");
  EXPECT_EQ(socksGreeting(withLogin), socksBytes({5, 2, 0, 2}));
  EXPECT_EQ(socksLogin(withLogin),
            socksBytes({1, 5}) + "us er" + socksBytes({2}) + "pw");

  EXPECT_FALSE(checkSocksChoice(withLogin, socksBytes({5, 0})));
  EXPECT_TRUE(checkSocksChoice(withLogin, socksBytes({5, 2})));
  EXPECT_NO_THROW(checkSocksLogin(withLogin, socksBytes({1, 0})));
  EXPECT_THROW(checkSocksLogin(withLogin, socksBytes({1, 1})), TunnelRefused);

  Proxy anonymous = schemeProxyAt("socks5://p:1");
  try {
    checkSocksChoice(anonymous, socksBytes({5, 0xff}));
    ADD_FAILURE() << "no acceptable method was taken";
  } catch (const TunnelRefused& e) {
    EXPECT_NE(std::string(e.what()).find(
                  "wants credentials: give them in https_proxy as "
                  "socks5://user:password@host:port"),
              std::string::npos)
        << e.what();
  }
  std::string longName(256, 'u');
  EXPECT_THROW(
      socksLogin(schemeProxyAt(("socks5://" + longName + ":pw@p:1").c_str())),
      ProxyError);
}

TEST(TransportModuleProxy, AnAnswerThatIsNotSocksNamesTheHttpAddress) {
  using namespace transport::module;
  Proxy proxy = schemeProxyAt("socks5://u:secret@127.0.0.1:3128");
  for (const std::string& answer :
       {std::string("HT"), socksBytes({4, 0}), std::string("H")}) {
    try {
      checkSocksChoice(proxy, answer);
      ADD_FAILURE() << "taken: " << answer;
    } catch (const ProxyMismatch& e) {
      EXPECT_EQ(std::string(e.what()),
                "the proxy socks5://127.0.0.1:3128 (from https_proxy) did not "
                "answer as a SOCKS5 proxy");
      EXPECT_EQ(e.advice,
                "if it is an HTTP proxy, write its address as "
                "http://127.0.0.1:3128");
    }
  }
}

TEST(TransportModuleProxy, SocksConnectRequestsAndReplies) {
  using namespace transport::module;
  Proxy proxy = schemeProxyAt("socks5h://p:1");
  EXPECT_EQ(socksConnect(proxy, "127.0.0.1", "8443"),
            socksBytes({5, 1, 0, 1, 127, 0, 0, 1, 0x20, 0xfb}));
  EXPECT_EQ(socksConnect(proxy, "::1", "443"),
            socksBytes({5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0,
                        0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0xbb}));
  EXPECT_EQ(socksConnect(proxy, "ml.test", "65535"),
            socksBytes({5, 1, 0, 3, 7}) + "ml.test" + socksBytes({0xff, 0xff}));
  EXPECT_THROW(socksConnect(proxy, std::string(256, 'h'), "443"), ProxyError);

  EXPECT_EQ(socksReplyLength(proxy, socksBytes({5, 0, 0, 1, 10})), 10u);
  EXPECT_EQ(socksReplyLength(proxy, socksBytes({5, 0, 0, 4, 0})), 22u);
  EXPECT_EQ(socksReplyLength(proxy, socksBytes({5, 0, 0, 3, 7})), 14u);
  EXPECT_THROW(socksReplyLength(proxy, socksBytes({5, 0, 0, 9, 0})),
               ProxyMismatch);
  EXPECT_THROW(socksReplyLength(proxy, "HTTP/"), ProxyMismatch);

  std::string ok = socksBytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0});
  EXPECT_NO_THROW(checkSocksReply(proxy, "ml.test:443", ok));
  try {
    checkSocksReply(proxy, "ml.test:443",
                    socksBytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0}));
    ADD_FAILURE() << "a refusal was taken";
  } catch (const TunnelRefused& e) {
    EXPECT_EQ(std::string(e.what()),
              "the proxy socks5h://p:1 (from https_proxy) refused the tunnel "
              "to ml.test:443: connection refused");
  }
}

TEST(TransportModuleProxy, TlsRecordsAreRecognised) {
  using transport::module::looksLikeTls;
  EXPECT_TRUE(looksLikeTls(socksBytes({0x15, 3, 3, 0, 2, 2, 0x46})));
  EXPECT_TRUE(looksLikeTls(socksBytes({0x16, 3, 1})));
  EXPECT_FALSE(looksLikeTls("HTTP/1.1 200 OK"));
  EXPECT_FALSE(looksLikeTls(socksBytes({0x15})));
  EXPECT_FALSE(looksLikeTls(""));
}

}  // namespace
