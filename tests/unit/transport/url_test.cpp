// URLs read through the network module: the parts, the address shown in
// messages, and the origin check.
#include "transport/url.h"

#include <gtest/gtest.h>

namespace {

TEST(TransportUrl, Parts) {
  struct Case {
    const char* text;
    bool anyScheme, decode;
    const char *scheme, *user, *host, *zone, *port, *path, *query;
  } cases[] = {
      {"HTTPS://u:p@ML.test:08443/a%20b?q=1#f", false, false, "https", "u",
       "ML.test", "", "8443", "/a%20b", "q=1"},
      {"https://h/a%20b", false, true, "https", nullptr, "h", "", nullptr,
       "/a b", nullptr},
      // no path is an empty one, not libcurl's "/"
      {"https://h", false, false, "https", nullptr, "h", "", nullptr, "",
       nullptr},
      {"https://h?x", false, false, "https", nullptr, "h", "", nullptr, "",
       "x"},
      {"http://[fe80::1%25eth0]:8/", false, false, "http", nullptr, "[fe80::1]",
       "eth0", "8", "/", nullptr},
      {"ftp2://h/./x", true, false, "ftp2", nullptr, "h", "", nullptr, "/./x",
       nullptr},
  };
  for (const auto& c : cases) {
    auto url = transport::parseUrl(c.text, {c.anyScheme, c.decode});
    ASSERT_TRUE(url) << c.text;
    EXPECT_EQ(url->scheme, c.scheme) << c.text;
    EXPECT_EQ(url->user,
              c.user ? std::optional<std::string>(c.user) : std::nullopt)
        << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->zone, c.zone) << c.text;
    EXPECT_EQ(url->port,
              c.port ? std::optional<std::string>(c.port) : std::nullopt)
        << c.text;
    EXPECT_EQ(url->path, c.path) << c.text;
    EXPECT_EQ(url->query,
              c.query ? std::optional<std::string>(c.query) : std::nullopt)
        << c.text;
  }
  const std::string unreadable[] = {
      "ftp2://h/",
      "h/x",
      "https://",
      "https://h:x/",
      "https://h /",
      std::string("https://h/\0x", 12),  // libcurl would stop at the NUL
  };
  for (const auto& bad : unreadable) {
    EXPECT_FALSE(transport::parseUrl(bad)) << bad;
  }
}

// The address a failure names: never the credentials, path, query or
// fragment of the request.
TEST(TransportUrl, DisplayAddress) {
  using transport::displayAddress;
  EXPECT_EQ(displayAddress("HTTPS://u:secret@ML.test:08443/a?token=x#f"),
            "https://ML.test:8443");
  EXPECT_EQ(displayAddress("wss://[::1]:9/v3/models/m/monitor"),
            "wss://[::1]:9");
  EXPECT_EQ(displayAddress("http://127.0.0.1/bucket//key"), "http://127.0.0.1");
  // Not read by libcurl: the authority without its user information.
  EXPECT_EQ(displayAddress("https://u:secret@bad host\n/x"),
            "https://bad host?");
  EXPECT_EQ(displayAddress("no scheme"), "");
}

TEST(UrlOrigin, SameSchemeHostAndPortOnly) {
  const std::string base = "https://127.0.0.1:8443";
  struct Case {
    const char* url;
    bool same;
  } cases[] = {
      {"https://127.0.0.1:8443/v3/ml_assets/training_definitions?start=2",
       true},
      {"HTTPS://127.0.0.1:08443?x", true},
      {"https://127.0.0.1:8443", true},
      {"http://127.0.0.1:8443/", false},
      {"https://127.0.0.1:8444/", false},
      {"https://127.0.0.1/", false},
      {"https://localhost:8443/", false},
      {"https://127.0.0.1:8443@evil.test/", false},
      {"https://user@127.0.0.1:8443/", false},
      {"https://127.0.0.1:8443\\@evil.test/", false},
      {"https://127.0.0.%31:8443/", false},
      {"https://127.0.0.1:/", false},
      {"/v3/ml_assets/training_definitions?start=2", false},
      {"ftp://127.0.0.1:8443/", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(transport::sameOrigin(c.url, base), c.same) << c.url;
  EXPECT_TRUE(
      transport::sameOrigin("https://ML.test/a", "https://ml.test:443"));
  EXPECT_TRUE(transport::sameOrigin("http://[::1]:80/x", "http://[::1]"));
  EXPECT_FALSE(transport::sameOrigin("http://[::1]:/x", "http://[::1]"));
}

}  // namespace
