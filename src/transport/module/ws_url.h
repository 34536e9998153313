// Addresses of WebSocket streams: wss://host[:port]/path[?query].
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace transport::module {

struct WsUrl {
  std::string host;        // name or address, without IPv6 brackets
  std::string port;        // "443" when the address names none
  std::string hostHeader;  // Host header value: host, and port unless 443
  std::string target;      // path and query as given; "/" when empty
  bool ipLiteral = false;  // host is an IPv4 or IPv6 address
};

// Whether `port` is a port number as written in an address: 1 to 65535 in
// at most five decimal digits.
bool validPort(std::string_view port);

// Splits a wss URL as libcurl reads it. The path is taken as it stands
// (already percent-encoded); a fragment is dropped. Returns nothing, with the
// reason in `error`, for anything else than a usable wss address.
std::optional<WsUrl> parseWsUrl(std::string_view url, std::string& error);

}  // namespace transport::module
