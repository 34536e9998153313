// Request addresses for AWS Signature Version 4.
#pragma once

#include <optional>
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

// libcurl's CURLOPT_AWS_SIGV4 value "aws:amz:REGION:SERVICE" for a
// credential scope with exactly this region and service. libcurl splits the
// value at colons and guesses whatever is missing from the host name, so
// each must be there, short enough (64 bytes) and free of anything but
// letters, digits, '-', '_', '.' and '~'. Returns nothing, with the reason
// in `error`, otherwise.
std::optional<std::string> curlSigV4Parameter(std::string_view region,
                                              std::string_view service,
                                              std::string& error);

}  // namespace transport::module
