#include "completion/address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace {

using completion::Address;
using completion::AddressError;
using completion::parseAddress;

TEST(HarbexAddress, Parts) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    const char* path;
    std::optional<std::pair<const char*, const char*>> user;
  } cases[] = {
      {"https://harbex.example:8443/base",
       "https",
       "harbex.example:8443",
       "/base",
       {}},
      {"HTTP://h", "http", "h", "", {}},
      {"https://h/", "https", "h", "/", {}},
      {"https://u:p%40ss@h/x?y=1#z", "https", "h", "/x", {{"u", "p@ss"}}},
      {"https://u@h", "https", "h", "", {{"u", ""}}},
      {"https://u:@h", "https", "h", "", {{"u", ""}}},
      {"https://a@b@h", "https", "h", "", {{"a@b", ""}}},
      {"http://[::1]:8080/p", "http", "[::1]:8080", "/p", {}},
      {"http://[fe80::1%25eth0]/", "http", "[fe80::1%eth0]", "/", {}},
      {"https://h/a%20b/c", "https", "h", "/a b/c", {}},
      {"https://h:/", "https", "h:", "/", {}},
      // No scheme in front of the host: all of it is a path.
      {"harbex.example/v1", "", "", "harbex.example/v1", {}},
      {"127.0.0.1/x", "", "", "127.0.0.1/x", {}},
      {"a/b:c", "", "", "a/b:c", {}},  // the colon is past the first segment
      {"//h/p", "", "h", "/p", {}},
      {"///h/p", "", "", "///h/p", {}},
      // "name:rest" is a scheme with opaque text: no host, no path.
      {"localhost:8080", "localhost", "", "", {}},
      {"mailto:x@y", "mailto", "", "", {}},
      {"*", "", "", "*", {}},
      {"?q=1", "", "", "", {}},
  };
  for (const auto& c : cases) {
    Address address = parseAddress(c.text);
    EXPECT_EQ(address.scheme, c.scheme) << c.text;
    EXPECT_EQ(address.host, c.host) << c.text;
    EXPECT_EQ(address.path, c.path) << c.text;
    ASSERT_EQ(address.userInfo.has_value(), c.user.has_value()) << c.text;
    if (c.user) {
      EXPECT_EQ(address.userInfo->user, c.user->first) << c.text;
      EXPECT_EQ(address.userInfo->password, c.user->second) << c.text;
    }
  }
}

TEST(HarbexAddress, Unreadable) {
  const char* cases[] = {
      "https://h/\x01",    // control character
      "https://h\x7f",     //
      ":8080",             // a colon where the scheme would start
      "127.0.0.1:8080",    // no scheme, colon in the first segment
      "https://h:80a/",    // port with a letter
      "https://[::1/",     // unclosed bracket
      "https://[::1]x/",   // text after the bracket
      "https://h%zz/",     // malformed escape
      "https://h%41/",     // hosts may not escape ASCII
      "https://h /",       // blank in a host
      "https://h{/",       //
      "https://us er@h/",  // blank in user information
      "https://u:%4@h/",   // malformed escape in the password
      "https://h/%",       // malformed escape in the path
      "https://h/p#%g1",   // and in the fragment
  };
  for (const char* text : cases) {
    EXPECT_THROW(parseAddress(text), AddressError) << text;
  }
}

}  // namespace
