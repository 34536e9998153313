/*
 * Keeps libcurl from carrying a request body to another origin when it follows redirects.
 * RedirectGuard is fed each header line of a transfer in order: a status line resets the reply's
 * state, the first Location field is kept, and the empty line that ends the header triggers the
 * decision. Origins are compared through libcurl's URL parser, so they match how libcurl reads the
 * redirect target.
 */
#include "transport/module/redirect_guard.h"

#include <utility>

#include "transport/module/curl_url.h"

namespace transport::module {

namespace {

// libcurl's own flags for reading a Location field (lib/transfer.c).
constexpr unsigned kLocationFlags =
    CURLU_URLENCODE | CURLU_ALLOW_SPACE | CURLU_PATH_AS_IS;

std::string lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         lowered(std::string(text.substr(0, prefix.size()))) == prefix;
}

std::string_view trimmed(std::string_view text) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
  };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<Origin> originOfHandle(CURLU* url) {
  auto scheme = urlPart(url, CURLUPART_SCHEME);
  auto host = urlPart(url, CURLUPART_HOST);
  auto port = urlPart(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return Origin{lowered(*scheme), lowered(*host), *port};
}

}  // namespace

bool redirectResendsBody(std::string_view method, long status) {
  if (status == 303) return false;
  // A POST answered with 302 goes on without its body, a PUT answered with 302 keeps it, and 307
  // or 308 keep it for any method.
  if (status == 301 || status == 302) return method == "PUT";
  return true;
}

std::string Origin::text() const { return scheme + "://" + host + ":" + port; }

std::optional<Origin> originOf(std::string_view url) {
  CurlUrl handle = readUrl(url, CURLU_PATH_AS_IS);
  if (!handle) return std::nullopt;
  return originOfHandle(handle.get());
}

std::optional<std::string> resolveLocation(std::string_view base,
                                           std::string_view location) {
  CurlUrl handle = readUrl(base, CURLU_PATH_AS_IS);
  if (!handle) return std::nullopt;
  std::string copy(location);
  if (curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(), kLocationFlags) !=
      CURLUE_OK) {
    return std::nullopt;
  }
  // User and password are cleared because the result only goes into messages.
  curl_url_set(handle.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(handle.get(), CURLUPART_PASSWORD, nullptr, 0);
  return urlPart(handle.get(), CURLUPART_URL);
}

RedirectGuard::RedirectGuard(std::string method, std::string firstUrl,
                             bool carriesBody)
    : method_(std::move(method)),
      firstUrl_(std::move(firstUrl)),
      first_(originOf(firstUrl_)),
      bodyGoesAlong_(carriesBody) {}

std::optional<std::string> RedirectGuard::onHeaderLine(
    std::string_view line, std::string_view currentUrl) {
  if (startsWithIgnoreCase(line, "http/")) {
    // A new reply (after a 1xx, or the reply to a redirected request).
    status_ = 0;
    location_.reset();
    std::size_t space = line.find(' ');
    // For "HTTP/1.1 302 Found" the first space is at 8 and the three characters after it give 302;
    // too few or non-digit characters leave status_ 0, so the reply is not a redirect.
    if (space != std::string_view::npos && line.size() >= space + 4) {
      long code = 0;
      for (char c : line.substr(space + 1, 3)) {
        if (c < '0' || c > '9') return std::nullopt;
        code = code * 10 + (c - '0');
      }
      status_ = code;
    }
    return std::nullopt;
  }
  if (startsWithIgnoreCase(line, "location:")) {
    // Only the first Location of a reply is kept; later duplicates are ignored.
    if (!location_) location_ = std::string(trimmed(line.substr(9)));
    return std::nullopt;
  }
  if (!trimmed(line).empty()) return std::nullopt;

  // The end of a reply's header: libcurl follows a 3xx with a Location.
  bool redirect =
      status_ >= 300 && status_ < 400 && location_ && !location_->empty();
  if (!redirect || !bodyGoesAlong_) return std::nullopt;
  if (!redirectResendsBody(method_, status_)) {
    // Once the body is dropped it never comes back, so every later redirect of this transfer is
    // let through.
    bodyGoesAlong_ = false;  // and on every later redirect
    return std::nullopt;
  }
  std::optional<std::string> target = resolveLocation(currentUrl, *location_);
  std::optional<Origin> next = target ? originOf(*target) : std::nullopt;
  // When the first URL could not be read, first_ is empty and every redirect that still carries
  // the body is refused.
  if (first_ && next && *next == *first_) return std::nullopt;
  std::string from = first_ ? first_->text() : std::string("the first request");
  if (!target) {
    return "Refusing to follow a redirect (HTTP " + std::to_string(status_) +
           ") to an address that cannot be read: the request body must not "
           "leave " +
           from + ".";
  }
  return "Refusing to follow the redirect (HTTP " + std::to_string(status_) +
         ") to '" + *target + "': it would send the request body to " +
         "another origin than " + from + ".";
}

}  // namespace transport::module
