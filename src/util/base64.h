// Standard Base64 (RFC 4648, section 4): the "+/" alphabet with "=" padding.
#pragma once

#include <string>
#include <string_view>

namespace util {

std::string encodeBase64(std::string_view data);

}  // namespace util
