// URLs as libcurl's URL parser reads them. The parser lives in the network
// module, which the first call loads (ModuleUnavailable when it cannot be),
// so only code on the way to the network reads URLs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace transport {

struct Url {
  std::string scheme;  // lower case
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::string host;  // an IPv6 address in brackets, without its zone
  std::string zone;  // the zone of an IPv6 address, or empty
  std::optional<std::string> port;  // as written, leading zeros dropped
  std::string path;                 // empty when the URL has none
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

struct UrlOptions {
  bool anyScheme = false;  // schemes libcurl does not speak, too
  bool decode = false;     // user, password and path percent-decoded
};

// The parts of the absolute URL `text`, or nothing when it cannot be read.
std::optional<Url> parseUrl(std::string_view text, UrlOptions options = {});

// The text between "scheme://" and the path, query or fragment, as
// written; nothing without "://".
std::optional<std::string_view> authorityOf(std::string_view url);

// "scheme://host[:port]" of `url`, to name it in a message: without user
// information, path, query or fragment, and without control characters;
// empty when it has no "scheme://".
std::string displayAddress(std::string_view url);

// The origin of an http or https URL, to tell whether an address handed
// over by a peer is on the same server as another.
struct UrlOrigin {
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case; an IPv6 address keeps its brackets
  unsigned port = 0;   // the scheme's default when the URL names none

  bool operator==(const UrlOrigin&) const = default;
};

// The origin of `url`, or nothing for anything but a plain http(s) URL.
// Stricter than libcurl: the authority holds letters, digits, ".", "-",
// "_" or an IPv6 address in brackets, and a port of digits; no user
// information and no escapes, so that no other parser can read another
// host from it.
std::optional<UrlOrigin> urlOrigin(std::string_view url);

// True when both URLs have an origin and it is the same.
bool sameOrigin(std::string_view a, std::string_view b);

}  // namespace transport
