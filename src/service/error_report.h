// The rendering of a reply the service refused.
#pragma once

#include "service/context.h"
#include "transport/http.h"

namespace service {

// True when DEBUG is exactly "1".
bool debugEnabled(const util::Environment& env);

// Prints the service's own error text after "FAILED" and its trace id, if
// any. Bodies of other shapes stop the command (exit 1).
void reportServiceError(Context& ctx, const transport::HttpResponse& reply);

}  // namespace service
