// The authenticated request every service operation sends: base URL plus
// path, bearer token, and the standard headers.
#pragma once

#include <optional>
#include <string>

#include "service/context.h"
#include "transport/http.h"

namespace service {

struct Request {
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

// The credential check and the token: the token, or nullopt when the
// operation must end (the reason has been printed).
std::optional<std::string> beginOperation(Context& ctx);

// Sends the request with the token. A request that cannot be sent or gets no
// reply stops the command (exit 1) without a message.
transport::HttpResponse send(Context& ctx, const std::string& token, const Request& request);

// Same, with the reply body going to `sink` as it arrives.
transport::HttpResponse send(Context& ctx, const std::string& token, const Request& request,
                             const transport::BodySink& sink,
                             const transport::ProgressFn& progress = nullptr);

// The transport request that send() would make, for callers that need it.
transport::HttpRequest buildRequest(Context& ctx, const std::string& token,
                                    const Request& request);

}  // namespace service
