#include "transport/module/curl_url.h"

#include <utility>

namespace transport::module {

CurlUrl readUrl(std::string_view text, unsigned flags, CURLUcode* why) {
  CurlUrl url(curl_url());
  CURLUcode rc = CURLUE_OUT_OF_MEMORY;
  if (url) {
    std::string copy(text);
    rc = curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), flags);
  }
  if (why) *why = rc;
  return rc == CURLUE_OK ? std::move(url) : nullptr;
}

std::optional<std::string> urlPart(CURLU* url, CURLUPart which,
                                   unsigned flags) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK || !text) {
    return std::nullopt;
  }
  std::string out(text);
  curl_free(text);
  return out;
}

int urlSplit(const char* text, unsigned flags, ml_url_fn receive,
             void* ctx) noexcept {
  try {
    unsigned readFlags = CURLU_PATH_AS_IS | CURLU_ALLOW_SPACE;
    if (flags & ML_URL_ANY_SCHEME) readFlags |= CURLU_NON_SUPPORT_SCHEME;
    CurlUrl url = readUrl(text ? text : "", readFlags);
    if (!url) return 0;
    unsigned decode = (flags & ML_URL_DECODE) ? CURLU_URLDECODE : 0;
    std::optional<std::string> parts[] = {
        urlPart(url.get(), CURLUPART_SCHEME),
        urlPart(url.get(), CURLUPART_USER, decode),
        urlPart(url.get(), CURLUPART_PASSWORD, decode),
        urlPart(url.get(), CURLUPART_HOST),
        urlPart(url.get(), CURLUPART_ZONEID),
        urlPart(url.get(), CURLUPART_PORT),
        urlPart(url.get(), CURLUPART_PATH, decode),
        urlPart(url.get(), CURLUPART_QUERY),
        urlPart(url.get(), CURLUPART_FRAGMENT),
    };
    auto c = [](const std::optional<std::string>& part) {
      return part ? part->c_str() : nullptr;
    };
    ml_url_parts out{c(parts[0]), c(parts[1]), c(parts[2]),
                     c(parts[3]), c(parts[4]), c(parts[5]),
                     c(parts[6]), c(parts[7]), c(parts[8])};
    receive(ctx, &out);
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // namespace transport::module
