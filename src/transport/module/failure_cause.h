// The cause of a failed transfer or stream, as the C interface reports it.
#pragma once

#include <curl/curl.h>

#include <string_view>

#include "transport/net_abi.h"

namespace transport::module {

// A cause of the given kind, with the proxy's status and a short reason
// where the kind has them.
ml_cause makeCause(int kind, long proxyStatus = 0,
                   std::string_view reason = {}) noexcept;

// A cause with its reason and what to do (ML_CAUSE_PROXY_FAILED,
// ML_CAUSE_PROXY_SCHEME, ML_CAUSE_TIMEOUT).
ml_cause adviceCause(int kind, std::string_view reason,
                     std::string_view advice = {}) noexcept;

// The cause of a libcurl transfer that ended with `rc`. `connectCode` is
// the proxy's answer to CONNECT (CURLINFO_HTTP_CONNECTCODE, 0 when there
// was none) and `osErrno` the system's error of the last connection attempt
// (CURLINFO_OS_ERRNO, 0 when none).
ml_cause curlCause(CURLcode rc, long connectCode, long osErrno) noexcept;

// The cause of a failed connection attempt with the system error `osErrno`
// (0 when unknown).
ml_cause connectCause(int osErrno, std::string_view message) noexcept;

}  // namespace transport::module
