/*
 * Turns a service Request into a transport request. It resolves the address, sets the
 * authorization and standard headers, and records the request with its body size through
 * noteRequest. segment() is where identifiers become encoded path segments, and the paths module
 * relies on it.
 */
#include "service/request.h"

#include <filesystem>
#include <system_error>

#include "service/credentials.h"
#include "service/error_report.h"
#include "util/percent.h"

namespace service {

std::string segment(std::string_view id) { return util::encodePathSegment(id); }

namespace {

// The size of the body the request sends, when it can be told.
std::optional<std::uint64_t> bodySizeOf(const Request& request) {
  // Without a file, the size is that of the in-memory body; an empty body gives 0.
  if (!request.bodyFile) return request.body.size();
  std::error_code failed;
  auto size = std::filesystem::file_size(*request.bodyFile, failed);
  // An unreadable file leaves the size unknown, but the request is still built.
  if (failed) return std::nullopt;
  return size;
}

}  // namespace

transport::HttpRequest buildRequest(Context& ctx, const std::string& token,
                                    const Request& request) {
  transport::HttpRequest out;
  out.method = request.method;
  // A complete address wins, so `path` is ignored whenever `url` is set.
  out.url = request.url.empty() ? baseUrl(ctx.env) + request.path : request.url;
  out.body = request.body;
  out.bodyFile = request.bodyFile;
  // A given authorization value replaces the bearer token entirely.
  out.headers.emplace_back("Authorization", request.authorization
                                                ? *request.authorization
                                                : "Bearer " + token);
  out.headers.emplace_back("Content-Type", request.contentType);
  if (request.clientHeader)
    out.headers.emplace_back("X-Qorix-User-Client", "CLI");
  if (request.instanceHeader)
    out.headers.emplace_back("ML-Instance-ID", instanceId(ctx.env));
  // Extra headers are appended after the standard ones and replace none of them.
  for (const auto& header : request.extraHeaders) out.headers.push_back(header);
  // The request is recorded when it is built, not when it is sent.
  noteRequest(ctx, out.method, out.url, bodySizeOf(request));
  return out;
}

}  // namespace service
