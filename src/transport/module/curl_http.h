// HTTP requests through libcurl.
#pragma once

#include "transport/net_abi.h"

namespace transport::module {

// Performs one request with a fresh libcurl handle, on a connection shared
// by the process; see ml_net_api.
// Never throws: every failure ends up in result->error.
int httpPerform(const ml_http_request* request,
                ml_http_result* result) noexcept;

// Starts a request on a thread of its own, which opens its connection and
// holds it unsent until httpFinish; see ml_net_api.
ml_http_job* httpStart(const ml_http_request* request,
                       ml_http_result* result) noexcept;
void httpFinish(ml_http_job* job, int send) noexcept;

}  // namespace transport::module
