// The shape most repository operations share: the authentication steps, a
// progress line, one request, and the service error report for a refused
// reply.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>

#include "service/context.h"
#include "service/request.h"
#include "transport/http.h"

namespace repository {

// Runs the credential check and the token request, prints `progress` (when
// not empty), sends the request and returns the reply when its status is
// one of `accepted`. Otherwise (the operation must end) returns nothing,
// after the reason was printed.
std::optional<transport::HttpResponse> perform(
    service::Context& ctx, const service::Request& request,
    const std::string& progress, std::initializer_list<long> accepted);

// A request of the given method to a path.
service::Request makeRequest(std::string method, std::string path);

// "/v3/qorix_instances/{instance}/published_models".
std::string publishedModelsPath(service::Context& ctx);

}  // namespace repository
