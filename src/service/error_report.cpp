/*
 * Builds the lines printed on standard error when the service refuses a request or a stop ends the
 * command. noteRequest records the last request's name and body size in the Context, and
 * readingReply and readingDocument set ctx.reading. reportStop and reportUnexplained later read
 * both of these to name what failed and to say whether DEBUG=1 would show more.
 */
#include "service/error_report.h"

#include "service/documents.h"
#include "service/refusal_reason.h"
#include "terminal/width.h"
#include "util/stop.h"

namespace service {

bool debugEnabled(const util::Environment& env) {
  return env.get("DEBUG") == "1";
}

namespace {

// Where the user sees a reply: above, or with DEBUG=1.
std::string replyAdvice(Context& ctx, std::string_view what) {
  if (debugEnabled(ctx.env)) return std::string(what) + " is shown above";
  return "run the command again with DEBUG=1 to see " + std::string(what);
}

// The refusal that says nothing: which request, with which status, and
// what that status usually means.
std::string silentRefusal(Context& ctx, const transport::HttpResponse& reply) {
  return ctx.lastRequest + " was refused with HTTP " +
         statusWithPhrase(reply.status) + " and no message to show: " +
         refusalMeaning(reply, ctx.lastRequestBodySize) + "; " +
         replyAdvice(ctx, "its reply") + ".";
}

}  // namespace

void reportServiceError(Context& ctx, const transport::HttpResponse& reply) {
  // Every text printed here is the service's: its control characters are
  // shown escaped, and none passes as a colour.
  if (debugEnabled(ctx.env)) ctx.ui.say(terminal::visible(reply.body));
  // With DEBUG=1 the body is already shown.
  readingDocument(ctx,
                  "the error reply to " + ctx.lastRequest + " (HTTP " +
                      std::to_string(reply.status) + ")",
                  replyAdvice(ctx, "it"));
  // A body that does not parse leaves doc null, so it takes the same path as valid JSON that is
  // not an object.
  Document doc;
  try {
    doc = parseJson(reply.body);
  } catch (const std::exception&) {
  }
  if (!doc.is_object()) {
    ctx.ui.failed("Unexpected error occurred");
    throw util::Stop(1, silentRefusal(ctx, reply));
  }
  std::string message;
  // The message is taken from the first element of "errors" when that member exists; "errors" may
  // be a list itself or an object holding its own "errors" list. Without it, the message comes
  // from "description". A missing or non-text message stops the command through text().
  if (const Document* errors = find(doc, "errors")) {
    const Document& items =
        errors->is_array() ? *errors : list(*errors, "errors");
    // An empty errors list, or a first element that is not an object, carries no message, so the
    // silent-refusal line becomes the reason.
    if (items.empty() || !items.front().is_object()) {
      throw util::Stop(1, silentRefusal(ctx, reply));
    }
    message = text(items.front(), "message");
  } else {
    message = text(doc, "description");
  }
  ctx.ui.failed(terminal::visible(message));
  if (has(doc, "trace"))
    ctx.ui.say("TraceId: " + terminal::visible(text(doc, "trace")));
  // An empty message leaves FAILED with nothing after it, so the silent-refusal line follows to
  // name the request and its status.
  if (message.empty()) ctx.ui.errorLine(silentRefusal(ctx, reply));
}

std::string requestName(std::string_view method, std::string_view url) {
  std::string_view path = url;
  if (auto scheme = path.find("://"); scheme != std::string_view::npos) {
    auto slash = path.find('/', scheme + 3);
    path = slash == std::string_view::npos ? "/" : path.substr(slash);
  }
  path = path.substr(0, path.find_first_of("?#"));
  return std::string(method) + " " + std::string(path);
}

void noteRequest(Context& ctx, std::string_view method, std::string_view url,
                 std::optional<std::uint64_t> bodySize) {
  ctx.lastRequest = requestName(method, url);
  ctx.lastRequestBodySize = bodySize;
}

std::string bodyAdvice(Context& ctx) {
  return debugEnabled(ctx.env) ? "its body follows"
                               : "run the command again with DEBUG=1 to see it";
}

void readingReply(Context& ctx, std::string_view body) {
  ctx.reading.what = "the reply to " + ctx.lastRequest;
  ctx.reading.advice = bodyAdvice(ctx);
  if (debugEnabled(ctx.env)) {
    ctx.reading.body = body;
  } else {
    ctx.reading.body.clear();
  }
}

void readingDocument(Context& ctx, std::string what, std::string advice) {
  ctx.reading = Reading{std::move(what), std::move(advice), ""};
}

void stopUnlessExplained(Context& ctx, std::string reason) {
  // When a line already explains the failure, the stop carries util::kReported in place of
  // `reason`, as readObject does after its own FAILED line.
  if (ctx.ui.failureExplained()) throw util::Stop(1, util::kReported);
  throw util::Stop(1, std::move(reason));
}

void reportStop(Context& ctx, const util::Stop& stop) {
  // A stop with an empty reason prints nothing here, and a Command stop prints its reason alone. A
  // Document stop gets a prefix, e.g. "the reply to GET /v3/models/m1 has no member 'entity.name';
  // run the command again with DEBUG=1 to see it."
  if (stop.reason().empty()) return;
  if (stop.in() == util::StopIn::Command) {
    ctx.ui.errorLine(stop.reason());
    return;
  }
  std::string what =
      ctx.reading.what.empty() ? "the document read" : ctx.reading.what;
  std::string line = what + " " + stop.reason();
  if (!ctx.reading.advice.empty()) line += "; " + ctx.reading.advice;
  ctx.ui.errorLine(line + ".");
  if (!ctx.reading.body.empty()) {
    ctx.ui.errorText(terminal::visible(ctx.reading.body) + "\n");
  }
}

void reportUnexplained(Context& ctx, int status, bool noResult) {
  if (noResult) {
    ctx.ui.errorLine(
        "the command ended without a result, so no JSON was written; the "
        "lines above say why.");
    return;
  }
  std::string line = "the command failed";
  // Status 0 is left out of the line, and the last request appears only when one was noted.
  if (status != 0) line += " (exit status " + std::to_string(status) + ")";
  if (!ctx.lastRequest.empty()) {
    line += " after " + ctx.lastRequest + "; " +
            replyAdvice(ctx, "the service's replies");
  }
  ctx.ui.errorLine(line + ".");
}

}  // namespace service
