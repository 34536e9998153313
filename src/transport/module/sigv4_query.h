// Request addresses for AWS Signature Version 4.
#pragma once

#include <string>
#include <string_view>

namespace transport::module {

// The URL with its query parameters in the canonical order of Signature
// Version 4 (by name, then by value, byte by byte) and every parameter in
// `name=value` form. libcurl signs the query as it stands, so putting it in
// canonical order beforehand makes the sent query and the signed one agree.
// Parameters are expected to be percent-encoded already; a URL without a
// query comes back unchanged.
std::string canonicalQueryOrder(std::string_view url);

}  // namespace transport::module
