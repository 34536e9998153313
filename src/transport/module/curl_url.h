// URLs read with libcurl's URL parser (curl_url): for the module itself, and
// for the plugin through the url_split entry of the module's interface.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "transport/net_abi.h"

namespace transport::module {

struct CurlUrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlFree>;

// `text` read with the CURLU_* `flags` (up to a NUL byte, as libcurl reads
// a C string); null when libcurl refuses it, with its reason in `why`.
CurlUrl readUrl(std::string_view text, unsigned flags,
                CURLUcode* why = nullptr);

// One part of `url` read with the CURLU_* `flags`; nothing when the URL
// has no such part.
std::optional<std::string> urlPart(CURLU* url, CURLUPart which,
                                   unsigned flags = 0);

// The url_split entry: paths are kept as written and may hold blanks.
int urlSplit(const char* url, unsigned flags, ml_url_fn receive,
             void* ctx) noexcept;

}  // namespace transport::module
