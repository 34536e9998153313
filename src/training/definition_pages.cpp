#include "training/definition_pages.h"

#include <utf8proc.h>

#include <string>

namespace training {

std::vector<service::Document> mergeByCreatedAt(
    std::vector<service::Document> accumulated,
    std::vector<service::Document> page) {
  std::vector<service::Document> merged;
  merged.reserve(accumulated.size() + page.size());
  std::size_t a = 0, b = 0;
  while (a < accumulated.size() && b < page.size()) {
    if (service::text(accumulated[a], "metadata.created_at") >
        service::text(page[b], "metadata.created_at")) {
      merged.push_back(std::move(page[b++]));
    } else {
      merged.push_back(std::move(accumulated[a++]));
    }
  }
  for (; a < accumulated.size(); ++a)
    merged.push_back(std::move(accumulated[a]));
  for (; b < page.size(); ++b) merged.push_back(std::move(page[b]));
  return merged;
}

bool hiddenFramework(std::string_view name) {
  // Lower-cased code point by code point (simple case mapping), so that
  // e.g. the Kelvin sign or a dotted capital I count as their letters.
  std::string folded;
  auto bytes = reinterpret_cast<const utf8proc_uint8_t*>(name.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(name.size());
  while (left > 0) {
    utf8proc_int32_t code = 0;
    utf8proc_ssize_t used = utf8proc_iterate(bytes, left, &code);
    if (used <= 0) return false;  // not UTF-8: neither of the two names
    code = utf8proc_tolower(code);
    if (code >= 0x80) return false;
    folded += static_cast<char>(code);
    bytes += used;
    left -= used;
  }
  return folded == "mllib" || folded == "qorix";
}

}  // namespace training
