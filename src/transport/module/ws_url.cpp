#include "transport/module/ws_url.h"

#include <arpa/inet.h>

#include <cstdint>

namespace transport::module {

namespace {

bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool printable(std::string_view text) {
  for (unsigned char c : text) {
    if (c <= 32 || c >= 127) return false;
  }
  return true;
}

}  // namespace

bool validPort(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  std::uint32_t value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

std::optional<WsUrl> parseWsUrl(std::string_view url, std::string& error) {
  constexpr std::string_view kScheme = "wss://";
  if (!startsWithIgnoreCase(url, kScheme)) {
    error = "not a wss address: '" + std::string(url) + "'";
    return std::nullopt;
  }
  std::string_view rest = url.substr(kScheme.size());
  std::size_t fragment = rest.find('#');
  if (fragment != std::string_view::npos) rest = rest.substr(0, fragment);
  std::size_t authorityEnd = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authorityEnd);
  std::string_view target = authorityEnd == std::string_view::npos
                                ? std::string_view()
                                : rest.substr(authorityEnd);

  if (authority.find('@') != std::string_view::npos) {
    error = "user information is not allowed in a stream address";
    return std::nullopt;
  }
  WsUrl out;
  std::string_view host;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      error = "unclosed IPv6 address in '" + std::string(url) + "'";
      return std::nullopt;
    }
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') {
        error = "invalid host in '" + std::string(url) + "'";
        return std::nullopt;
      }
      port = after.substr(1);
    }
    out.ipLiteral = true;
  } else {
    std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (host.empty() || !printable(host)) {
    error = "no usable host in '" + std::string(url) + "'";
    return std::nullopt;
  }
  if (!port.empty() && !validPort(port)) {
    error = "invalid port in '" + std::string(url) + "'";
    return std::nullopt;
  }
  if (!printable(target)) {
    error = "the path of '" + std::string(url) +
            "' holds characters that must be percent-encoded";
    return std::nullopt;
  }

  out.host = std::string(host);
  out.port = port.empty() ? "443" : std::string(port);
  if (!out.ipLiteral) {
    unsigned char addr[sizeof(struct in6_addr)];
    out.ipLiteral = ::inet_pton(AF_INET, out.host.c_str(), addr) == 1;
  } else {
    unsigned char addr[sizeof(struct in6_addr)];
    if (::inet_pton(AF_INET6, out.host.c_str(), addr) != 1) {
      error = "invalid IPv6 address in '" + std::string(url) + "'";
      return std::nullopt;
    }
  }
  std::string bracketed =
      authority.front() == '[' ? "[" + out.host + "]" : out.host;
  out.hostHeader = out.port == "443" ? bracketed : bracketed + ":" + out.port;
  out.target = target.empty() || target.front() != '/'
                   ? "/" + std::string(target)
                   : std::string(target);
  return out;
}

}  // namespace transport::module
