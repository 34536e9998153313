/*
 * Splits an http(s) URL at "://", lower-cases the scheme and host, and takes the authority up to
 * the first "/", "?" or "#". A bracketed IPv6 host or a plain host is then checked character by
 * character, so any byte outside those sets, such as the "@" of user information, refuses the
 * whole URL.
 */
#include "util/url_origin.h"

namespace util {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool hostCharacter(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || c == '-' || c == '.' ||
         c == '_';
}

bool ipv6Character(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || c == ':' || c == '.';
}

}  // namespace

std::optional<UrlOrigin> urlOrigin(std::string_view url) {
  UrlOrigin origin;
  std::size_t colon = url.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  for (char c : url.substr(0, colon)) origin.scheme += lower(c);
  if (origin.scheme == "https") {
    origin.port = 443;
  } else if (origin.scheme == "http") {
    origin.port = 80;
  } else {
    return std::nullopt;
  }
  std::string_view rest = url.substr(colon + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));

  std::string_view portText;
  if (!authority.empty() && authority.front() == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    for (char c : authority.substr(1, close - 1)) {
      if (!ipv6Character(lower(c))) return std::nullopt;
    }
    std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') return std::nullopt;
    if (!after.empty()) {
      portText = after.substr(1);
      if (portText.empty()) return std::nullopt;
    }
    for (char c : authority.substr(0, close + 1)) origin.host += lower(c);
  } else {
    // Without brackets the first ":" starts the port, so "a:b:c" leaves "b:c" as port text, which
    // fails the digit check.
    std::size_t portAt = authority.find(':');
    for (char c : authority.substr(0, portAt)) {
      if (!hostCharacter(lower(c))) return std::nullopt;
      origin.host += lower(c);
    }
    if (portAt != std::string_view::npos) {
      portText = authority.substr(portAt + 1);
      if (portText.empty()) return std::nullopt;
    }
  }
  if (origin.host.empty() || origin.host == "[]") return std::nullopt;
  if (!portText.empty()) {
    unsigned port = 0;
    for (char c : portText) {
      if (!isDigit(c)) return std::nullopt;
      port = port * 10 + unsigned(c - '0');
      // Checking after each digit keeps the value from overflowing: "65536" is refused at its last
      // digit, and "0443" still gives 443.
      if (port > 65535) return std::nullopt;
    }
    origin.port = port;
  }
  return origin;
}

bool sameOrigin(std::string_view a, std::string_view b) {
  auto first = urlOrigin(a);
  auto second = urlOrigin(b);
  return first && second && *first == *second;
}

}  // namespace util
