// HTTP requests through libcurl.
#pragma once

#include "transport/net_abi.h"

namespace transport::module {

// Performs one request with a fresh libcurl handle; see ml_net_api.
// Never throws: every failure ends up in result->error.
int httpPerform(const ml_http_request* request,
                ml_http_result* result) noexcept;

}  // namespace transport::module
