/*
 * Reads URLs with the network module's url_split, which calls receiveParts to fill a Url. parseUrl
 * then clears the path when the text names none. authorityOf takes the authority by plain text
 * search. displayAddress and urlOrigin build on both, and urlOrigin rejects any authority with
 * characters outside a small set before it parses. Each parse goes through netModule(), so the
 * first one loads the module.
 */
#include "transport/url.h"

#include <charconv>
#include <exception>

#include "transport/net_module.h"

namespace transport {

namespace {

// Lowers only ASCII letters; every other byte is kept.
std::string lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A part the module reports as null becomes empty text for scheme, host, zone and path, and
// nullopt for the optional parts.
void receiveParts(void* ctx, const ml_url_parts* parts) {
  auto& url = *static_cast<Url*>(ctx);
  auto optional = [](const char* part) {
    return part ? std::optional<std::string>(part) : std::nullopt;
  };
  url.scheme = lowered(parts->scheme ? parts->scheme : "");
  url.user = optional(parts->user);
  url.password = optional(parts->password);
  url.host = parts->host ? parts->host : "";
  url.zone = parts->zone ? parts->zone : "";
  url.port = optional(parts->port);
  url.path = parts->path ? parts->path : "";
  url.query = optional(parts->query);
  url.fragment = optional(parts->fragment);
}

bool plainAuthorityCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') ||
         std::string_view(".-_:[]").find(c) != std::string_view::npos;
}

}  // namespace

std::optional<Url> parseUrl(std::string_view text, UrlOptions options) {
  // libcurl reads a C string: a NUL byte would cut the URL short.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  unsigned flags = (options.anyScheme ? ML_URL_ANY_SCHEME : 0u) |
                   (options.decode ? ML_URL_DECODE : 0u);
  Url url;
  // A NUL-terminated copy for the C call; the view itself need not end in a NUL.
  std::string copy(text);
  if (!netModule().url_split(copy.c_str(), flags, receiveParts, &url)) {
    return std::nullopt;
  }
  // libcurl reports "/" for a URL without a path.
  if (auto authority = authorityOf(text)) {
    std::size_t end = text.find("://") + 3 + authority->size();
    if (end == text.size() || text[end] != '/') url.path.clear();
  }
  return url;
}

std::optional<std::string_view> authorityOf(std::string_view url) {
  std::size_t colon = url.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view rest = url.substr(colon + 3);
  return rest.substr(0, rest.find_first_of("/?#"));
}

std::string displayAddress(std::string_view url) {
  auto authority = authorityOf(url);
  if (!authority) return "";
  std::string shown;
  std::optional<Url> parsed;
  try {
    // Parsed with any scheme and no decoding. Any std::exception, such as a module that cannot
    // load, is swallowed and the text fallback below is used.
    parsed = parseUrl(url, UrlOptions{true, false});
  } catch (const std::exception&) {
  }
  if (parsed && !parsed->scheme.empty() && !parsed->host.empty()) {
    shown = parsed->scheme + "://" + parsed->host;
    if (parsed->port) shown += ":" + *parsed->port;
  } else {
    // Takes the text after the last "@". With no "@", rfind gives npos and npos + 1 wraps to 0, so
    // the whole authority is kept, port included.
    std::string_view host = authority->substr(authority->rfind('@') + 1);
    shown = lowered(std::string(url.substr(0, url.find("://")))) + "://" +
            std::string(host);
  }
  for (char& c : shown) {
    auto byte = static_cast<unsigned char>(c);
    // Control bytes and DEL become "?".
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return shown;
}

std::optional<UrlOrigin> urlOrigin(std::string_view url) {
  auto authority = authorityOf(url);
  // An empty authority, or one ending in ":", gives no origin.
  if (!authority || authority->empty() || authority->back() == ':') {
    return std::nullopt;  // libcurl takes "host:" for "host"
  }
  for (char c : *authority) {
    if (!plainAuthorityCharacter(c)) return std::nullopt;
  }
  // The origin is read from "scheme://authority" alone.
  std::size_t end = url.find("://") + 3 + authority->size();
  auto parsed = parseUrl(url.substr(0, end));
  // An IPv6 address with a zone gives no origin.
  if (!parsed || !parsed->zone.empty()) return std::nullopt;
  UrlOrigin origin;
  origin.scheme = parsed->scheme;
  if (origin.scheme == "https") {
    origin.port = 443;
  } else if (origin.scheme == "http") {
    origin.port = 80;
  } else {
    return std::nullopt;
  }
  origin.host = lowered(parsed->host);
  if (parsed->port) {
    const std::string& port = *parsed->port;
    std::from_chars(port.data(), port.data() + port.size(), origin.port);
  }
  return origin;
}

bool sameOrigin(std::string_view a, std::string_view b) {
  auto first = urlOrigin(a);
  auto second = urlOrigin(b);
  // Two URLs without a readable origin are never the same.
  return first && second && *first == *second;
}

}  // namespace transport
