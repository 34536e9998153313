// Texts handed back across the module's C interface.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace transport::module {

// Copies `text` into the caller's fixed buffer, cut to fit and always
// terminated. Does nothing when there is no buffer.
inline void copyText(std::string_view text, char* out,
                     std::size_t outLen) noexcept {
  if (!out || outLen == 0) return;
  std::size_t n = text.size() < outLen - 1 ? text.size() : outLen - 1;
  // An empty view may have no data at all, which memcpy must not be given.
  if (n > 0) std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace transport::module
