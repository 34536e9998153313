/*
 * Puts a URL's query parameters into the order that Signature Version 4 signs them in, and builds
 * libcurl's SigV4 option value from a credential-scope region and service. canonicalQueryOrder
 * drops any fragment, splits the query at '&' into name/value pairs, sorts them and joins them
 * again. curlSigV4Parameter checks each scope part for length and characters before joining them.
 */
#include "transport/module/sigv4_query.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace transport::module {

std::string canonicalQueryOrder(std::string_view url) {
  std::size_t fragment = url.find('#');
  // The fragment is cut first, so a '?' inside it is never taken as the start of the query:
  // "a#b?c" gives "a".
  if (fragment != std::string_view::npos) url = url.substr(0, fragment);
  std::size_t mark = url.find('?');
  if (mark == std::string_view::npos) return std::string(url);

  std::vector<std::pair<std::string_view, std::string_view>> params;
  std::string_view query = url.substr(mark + 1);
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view param = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view()
                                          : query.substr(amp + 1);
    // Empty parameters from "&&" or a trailing '&' are skipped, so "x?a=1&&b" becomes "x?a=1&b=".
    if (param.empty()) continue;
    std::size_t eq = param.find('=');
    if (eq == std::string_view::npos) {
      params.emplace_back(param, std::string_view());
    } else {
      // Only the first '=' splits: "a=b=c" has the name "a" and the value "b=c".
      params.emplace_back(param.substr(0, eq), param.substr(eq + 1));
    }
  }
  // Pairs compare by name, then by value, and duplicates are kept: "?b=2&a=9&a=1" becomes
  // "?a=1&a=9&b=2".
  std::sort(params.begin(), params.end());

  std::string out(url.substr(0, mark));
  // A query of nothing but empty parameters, as in "x?&", loses its '?' as well and gives "x".
  if (params.empty()) return out;
  char sep = '?';
  for (const auto& [name, value] : params) {
    out += sep;
    out += name;
    out += '=';
    out += value;
    sep = '&';
  }
  return out;
}

namespace {

// libcurl reads at most this many bytes of each part (MAX_SIGV4_LEN).
constexpr std::size_t kMaxScopePart = 64;

bool scopePartOk(std::string_view text) {
  if (text.empty() || text.size() > kMaxScopePart) return false;
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
              c == '~';
    if (!ok) return false;
  }
  return true;
}

std::string quoted(std::string_view text) {
  std::string out = "'";
  // At most 65 bytes are shown, with "..." after them when there are more, so the message shows
  // that the limit was passed; bytes outside printable ASCII become '?'.
  for (char c : text.substr(0, kMaxScopePart + 1)) {
    auto u = static_cast<unsigned char>(c);
    out += u >= 32 && u < 127 ? c : '?';
  }
  if (text.size() > kMaxScopePart + 1) out += "...";
  return out + "'";
}

}  // namespace

std::optional<std::string> curlSigV4Parameter(std::string_view region,
                                              std::string_view service,
                                              std::string& error) {
  if (!scopePartOk(region)) {
    error = "cannot sign the request for the region " + quoted(region);
    return std::nullopt;
  }
  if (!scopePartOk(service)) {
    error = "cannot sign the request for the service " + quoted(service);
    return std::nullopt;
  }
  // For the region "eu-de" and the service "s3" this gives "aws:amz:eu-de:s3".
  return "aws:amz:" + std::string(region) + ":" + std::string(service);
}

}  // namespace transport::module
