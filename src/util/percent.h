// Percent-encoding of URL path segments.
#pragma once

#include <string>
#include <string_view>

namespace util {

// `text` as one path segment: every byte but the unreserved characters is
// percent-encoded, so "/", "?", "#" and "%" cannot change what the path
// addresses; a segment of dots only ("." or "..") is encoded whole.
std::string encodePathSegment(std::string_view text);

// A path whose "/" separators are kept and every other byte that is not
// allowed in a path is encoded.
std::string encodePath(std::string_view path);

}  // namespace util
