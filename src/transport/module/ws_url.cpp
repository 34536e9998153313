/*
 * Checks and splits a wss address for opening a WebSocket stream. The scheme is matched without
 * regard to case, libcurl's parser reads the rest, and each part is checked before WsUrl gets the
 * host without brackets, the port, the request target and the Host header. Each failure returns
 * nothing, with a message quoting the whole address.
 */
#include "transport/module/ws_url.h"

#include <arpa/inet.h>

#include <cstdint>

#include "transport/module/curl_url.h"

namespace transport::module {

namespace {

bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    // Only the text is lowered, so the prefix must be given in lower case.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool printable(std::string_view text) {
  for (unsigned char c : text) {
    // Rejects space, control characters and any byte outside ASCII.
    if (c <= 32 || c >= 127) return false;
  }
  return true;
}

}  // namespace

bool validPort(std::string_view port) {
  // Five digits at most keep the value under 100000, so it cannot overflow; "0" and "65536" fail,
  // and "00080" passes as 80.
  if (port.empty() || port.size() > 5) return false;
  std::uint32_t value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

std::optional<WsUrl> parseWsUrl(std::string_view url, std::string& error) {
  const std::string text(url);
  std::string quoted = "'" + text + "'";
  if (!startsWithIgnoreCase(url, "wss://")) {
    error = "not a wss address: " + quoted;
    return std::nullopt;
  }
  CURLUcode why = CURLUE_OK;
  CurlUrl parsed = readUrl(
      url, CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS | CURLU_ALLOW_SPACE,
      &why);
  if (!parsed) {
    if (why == CURLUE_BAD_PORT_NUMBER) {
      error = "invalid port in " + quoted;
    } else if (why == CURLUE_BAD_IPV6) {
      error = "invalid IPv6 address in " + quoted;
    } else {
      error = "no usable host in " + quoted;
    }
    return std::nullopt;
  }
  CURLU* handle = parsed.get();
  if (urlPart(handle, CURLUPART_USER) || urlPart(handle, CURLUPART_PASSWORD)) {
    error = "user information is not allowed in a stream address";
    return std::nullopt;
  }
  WsUrl out;
  out.host = urlPart(handle, CURLUPART_HOST).value_or("");
  // An IPv6 zone such as "%eth0" is refused.
  if (urlPart(handle, CURLUPART_ZONEID)) {
    error = "invalid IPv6 address in " + quoted;
    return std::nullopt;
  }
  bool bracketed = !out.host.empty() && out.host.front() == '[';
  // "[::1]" becomes "::1"; the brackets come back in the Host header.
  if (bracketed) out.host = out.host.substr(1, out.host.size() - 2);
  if (out.host.empty() || !printable(out.host)) {
    error = "no usable host in " + quoted;
    return std::nullopt;
  }
  // With no port written, 443 is used.
  out.port = urlPart(handle, CURLUPART_PORT).value_or("443");
  if (!validPort(out.port)) {
    error = "invalid port in " + quoted;
    return std::nullopt;
  }
  out.target = urlPart(handle, CURLUPART_PATH).value_or("/");
  if (auto query = urlPart(handle, CURLUPART_QUERY)) out.target += "?" + *query;
  if (!printable(out.target)) {
    error = "the path of " + quoted +
            " holds characters that must be percent-encoded";
    return std::nullopt;
  }
  unsigned char addr[sizeof(struct in6_addr)];
  // A bracketed host is always IPv6; any other host is an address only if it reads as IPv4.
  out.ipLiteral =
      bracketed || ::inet_pton(AF_INET, out.host.c_str(), addr) == 1;
  std::string shown = bracketed ? "[" + out.host + "]" : out.host;
  out.hostHeader = out.port == "443" ? shown : shown + ":" + out.port;
  return out;
}

}  // namespace transport::module
