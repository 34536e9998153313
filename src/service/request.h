// The authenticated request every service operation sends: base URL plus
// path, bearer token, and the standard headers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "service/context.h"
#include "transport/http.h"

namespace service {

struct Request {
  Request() = default;
  Request(std::string method, std::string path)
      : method(std::move(method)), path(std::move(path)) {}

  std::string method = "GET";
  // Appended to the base URL; identifiers in it must already be encoded
  // (see segment()). Ignored when `url` is set.
  std::string path;
  // A complete address, used as the service sent it (next pages).
  std::string url;
  std::string body;
  std::optional<std::string> bodyFile;  // streamed from disk instead of body
  std::string contentType = "application/json";
  bool instanceHeader = false;  // "ML-Instance-ID"
  bool clientHeader = true;     // "X-Qorix-User-Client"
  // The whole "Authorization" value, when not "Bearer " + the token.
  std::optional<std::string> authorization;
  transport::Headers extraHeaders;
};

// An identifier typed by the user, or the instance id, as one path segment.
std::string segment(std::string_view id);

// The transport request for `request` sent with `token`.
transport::HttpRequest buildRequest(Context& ctx, const std::string& token,
                                    const Request& request);

}  // namespace service
