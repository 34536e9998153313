/*
 * Turns the service's base URL into wss addresses for the monitoring streams. parseBaseUrl keeps
 * the host, the port and the encoded path prefix, and the two address builders append their fixed
 * path through streamUrl. A base URL that cannot be read gives nothing at every level.
 */
#include "monitoring/stream_address.h"

#include "service/request.h"
#include "transport/url.h"
#include "util/percent.h"

namespace monitoring {

namespace {

bool isAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z');
}
bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
         (c >= 'A' && c <= 'F');
}

// The path as a URL path: existing %XX escapes are kept, every other byte
// that may not stand in a path is encoded.
std::string encodeBasePath(std::string_view path) {
  std::string out;
  std::size_t i = 0;
  while (i < path.size()) {
    // A '%' is kept as an escape only when two hex digits follow it, so "a%2Fb" keeps "%2F"; a '%'
    // in "a%zz", or one near the end, goes to util::encodePath one byte at a time like any other
    // byte.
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
    // The unsigned byte splits into two hex digits even above 0x7F, where a plain char would be
    // negative; a space becomes "%20" and '&' becomes "%26".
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
  // The base URL is parsed again for each address, and a failed parse makes both public builders
  // return nothing.
  auto base = parseBaseUrl(baseUrl);
  if (!base) return std::nullopt;
  return "wss://" + base->hostPort + base->path + path;
}

}  // namespace

std::optional<BaseAddress> parseBaseUrl(std::string_view url) {
  // authorityOf is checked first, so a URL without a scheme or host never reaches parseUrl.
  if (!transport::authorityOf(url)) return std::nullopt;
  auto base = transport::parseUrl(url, {.anyScheme = true});
  // A non-empty zone from parseUrl is refused just as a failed parse is.
  if (!base || !base->zone.empty()) return std::nullopt;
  std::string hostPort = base->host;
  if (base->port) hostPort += ":" + *base->port;
  return BaseAddress{std::move(hostPort), encodeBasePath(base->path)};
}

std::optional<std::string> trainingRunStreamUrl(
    std::string_view baseUrl, std::string_view runId,
    std::optional<std::string_view> lastCount) {
  std::string path = "/v3/models/" + service::segment(runId) + "/monitor";
  // The typed count is encoded, not parsed, so "5&x=1" becomes "5%26x%3D1" and cannot add a
  // parameter.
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
