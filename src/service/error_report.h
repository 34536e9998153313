// The rendering of a reply the service refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "service/context.h"
#include "transport/http.h"
#include "util/stop.h"

namespace service {

// True when DEBUG is exactly "1".
bool debugEnabled(const util::Environment& env);

// Prints the service's own error text after "FAILED" and its trace id, if
// any. Bodies of other shapes stop the command (exit 1).
void reportServiceError(Context& ctx, const transport::HttpResponse& reply);

// A request as the failure lines name it: its method and path, without the
// scheme, host or query ("GET /v3/models/m1").
std::string requestName(std::string_view method, std::string_view url);

// Records the request about to be sent, which the lines of a failure name,
// and the size of its body when known.
void noteRequest(Context& ctx, std::string_view method, std::string_view url,
                 std::optional<std::uint64_t> bodySize = 0);

// From now on the command reads the reply to the last request noted; a stop
// in one of its members names it and points to DEBUG=1 (which then shows
// the body).
void readingReply(Context& ctx, std::string_view body);
// The advice of a document whose body DEBUG=1 shows after the line.
std::string bodyAdvice(Context& ctx);

// From now on the command reads `what` ("the manifest 'run.yml'").
void readingDocument(Context& ctx, std::string what, std::string advice = "");

// Stops the command (exit 1) with `reason` as its line, unless a line on
// standard error already explains the failure (the refusal that made the
// step fail).
[[noreturn]] void stopUnlessExplained(Context& ctx, std::string reason);

// The line of a stop on standard error, "error: " and its reason, after
// what the document being read when the stop is in one of its members.
void reportStop(Context& ctx, const util::Stop& stop);

// The last resort of a failure no line explained: names the last request,
// if any, and the exit status; `noResult` when the failure is that a
// command asked for JSON ended without its result.
void reportUnexplained(Context& ctx, int status, bool noResult = false);

}  // namespace service
