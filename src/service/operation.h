// The shape most service operations share: the credential check and the
// token, a progress line, one request, and the service error report for a
// refused reply.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>

#include "service/context.h"
#include "service/request.h"
#include "transport/http.h"

namespace service {

// Runs the credential check and the token request, prints `progress` (when
// not empty), sends the request and returns the reply when its status is
// one of `accepted`. Otherwise (the operation must end) returns nothing,
// after the reason was printed.
std::optional<transport::HttpResponse> perform(Context& ctx, const Request& request,
                                               const std::string& progress,
                                               std::initializer_list<long> accepted);

// A request of the given method to a path under the base URL.
Request makeRequest(std::string method, std::string path);

}  // namespace service
