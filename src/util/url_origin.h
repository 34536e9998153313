// The origin (scheme, host, port) of an http or https URL, to tell whether
// an address handed over by a peer is on the same server as another.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace util {

struct UrlOrigin {
  std::string scheme;  // "http" or "https", lower case
  std::string host;    // lower case; an IPv6 address keeps its brackets
  unsigned port = 0;   // the scheme's default when the URL names none

  bool operator==(const UrlOrigin&) const = default;
};

// The origin of `url`, or nullopt for anything but a plain http(s) URL:
// other schemes, user information, or characters outside the usual host
// and port syntax (so that no other parser can read another host from it).
std::optional<UrlOrigin> urlOrigin(std::string_view url);

// True when both URLs parse and have the same origin.
bool sameOrigin(std::string_view a, std::string_view b);

}  // namespace util
