// Where a request body may go when libcurl follows redirects: only where the
// credentials go, the origin (scheme, host, port) of the first request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace transport::module {

// Whether libcurl sends the request body again when it follows a redirect
// with `status` for a request made with `method` that carried one. 307, 308
// and the other 3xx keep the method and the body; 303 turns every method
// into a bodiless request; 301 and 302 do so for POST and for methods sent
// as a named POST (PATCH), but libcurl repeats a PUT with its body.
bool redirectResendsBody(std::string_view method, long status);

// The origin of an absolute http(s) URL as libcurl reads it: lower-case
// scheme and host, and the port, the scheme's default when none is given.
struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
  std::string text() const;  // "https://host:port"
};
std::optional<Origin> originOf(std::string_view url);

// `location` (absolute or relative) resolved against `base` the way libcurl
// resolves a Location field; without user information, for messages.
std::optional<std::string> resolveLocation(std::string_view base,
                                           std::string_view location);

// Watches the header lines of each reply of one transfer and decides, at
// the end of a redirect's header, whether following it is allowed.
class RedirectGuard {
 public:
  // `firstUrl` is the URL of the first request; `carriesBody` whether it
  // has a body.
  RedirectGuard(std::string method, std::string firstUrl, bool carriesBody);

  // Takes one header line as libcurl hands it over (with its line end) and
  // the URL of the request it answers. Returns the refusal, for people,
  // when the reply is a redirect whose request would take the body to
  // another origin than the first request's; nothing otherwise.
  std::optional<std::string> onHeaderLine(std::string_view line,
                                          std::string_view currentUrl);

 private:
  std::string method_;
  std::string firstUrl_;
  std::optional<Origin> first_;
  bool bodyGoesAlong_;
  long status_ = 0;
  std::optional<std::string> location_;
};

}  // namespace transport::module
