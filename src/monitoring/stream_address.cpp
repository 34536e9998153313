#include "monitoring/stream_address.h"

#include "service/request.h"
#include "util/percent.h"

namespace monitoring {

namespace {

// ASCII classes, whatever the locale.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAlnum(char c) { return isDigit(c) || isAlpha(c); }
bool isHex(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool validScheme(std::string_view scheme) {
  if (scheme.empty() || !isAlpha(scheme[0])) {
    return false;
  }
  for (char c : scheme) {
    if (!isAlnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!isDigit(c)) return false;
  }
  return true;
}

bool validHostName(std::string_view host) {
  if (host.empty()) return false;
  for (char c : host) {
    if (!isAlnum(c) && c != '-' && c != '.' && c != '_' && c != '~' &&
        c != '%') {
      return false;
    }
  }
  return true;
}

// "host", "host:port", "[v6]" or "[v6]:port".
bool validHostPort(std::string_view hostPort) {
  std::string_view port;
  if (!hostPort.empty() && hostPort.front() == '[') {
    auto close = hostPort.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    for (char c : hostPort.substr(1, close - 1)) {
      if (!isHex(c) && c != ':' && c != '.') return false;
    }
    std::string_view rest = hostPort.substr(close + 1);
    if (rest.empty()) return true;
    if (rest.front() != ':') return false;
    return allDigits(rest.substr(1));
  }
  auto colon = hostPort.find(':');
  if (colon == std::string_view::npos) return validHostName(hostPort);
  return validHostName(hostPort.substr(0, colon)) &&
         allDigits(hostPort.substr(colon + 1));
}

// The path as a URL path: existing %XX escapes are kept, every other byte
// that may not stand in a path is encoded.
std::string encodeBasePath(std::string_view path) {
  std::string out;
  std::size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '%' && i + 2 < path.size() && isHex(path[i + 1]) &&
        isHex(path[i + 2])) {
      out.append(path.substr(i, 3));
      i += 3;
      continue;
    }
    out += util::encodePath(path.substr(i, 1));
    ++i;
  }
  return out;
}

// Every byte but the unreserved characters encoded, so the value cannot
// add parameters or end the query.
std::string encodeQueryValue(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if (isAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 0xf];
    }
  }
  return out;
}

std::optional<std::string> streamUrl(std::string_view baseUrl,
                                     const std::string& path) {
  auto base = parseBaseUrl(baseUrl);
  if (!base) return std::nullopt;
  return "wss://" + base->hostPort + base->path + path;
}

}  // namespace

std::optional<BaseAddress> parseBaseUrl(std::string_view url) {
  auto schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos ||
      !validScheme(url.substr(0, schemeEnd))) {
    return std::nullopt;
  }
  std::string_view rest = url.substr(schemeEnd + 3);
  auto authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  auto at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (!validHostPort(authority)) return std::nullopt;

  std::string_view path;
  if (authorityEnd != std::string_view::npos) {
    path = rest.substr(authorityEnd);
    path = path.substr(0, path.find_first_of("?#"));
  }
  return BaseAddress{std::string(authority), encodeBasePath(path)};
}

std::optional<std::string> trainingRunStreamUrl(
    std::string_view baseUrl, std::string_view runId,
    std::optional<std::string_view> lastCount) {
  std::string path = "/v3/models/" + service::segment(runId) + "/monitor";
  if (lastCount) path += "?last=" + encodeQueryValue(*lastCount);
  return streamUrl(baseUrl, path);
}

std::optional<std::string> experimentRunStreamUrl(std::string_view baseUrl,
                                                  std::string_view experimentId,
                                                  std::string_view runId) {
  return streamUrl(baseUrl, "/v3/experiments/" +
                                service::segment(experimentId) + "/runs/" +
                                service::segment(runId) + "/monitor");
}

}  // namespace monitoring
