#include "service/error_report.h"

#include "service/documents.h"
#include "terminal/width.h"
#include "util/stop.h"

namespace service {

bool debugEnabled(const util::Environment& env) {
  return env.get("DEBUG") == "1";
}

void reportServiceError(Context& ctx, const transport::HttpResponse& reply) {
  // Every text printed here is the service's: its control characters are
  // shown escaped, and none passes as a colour.
  if (debugEnabled(ctx.env)) ctx.ui.say(terminal::visible(reply.body));
  Document doc;
  try {
    doc = parseJson(reply.body);
  } catch (const std::exception&) {
  }
  if (!doc.is_object()) {
    ctx.ui.failed("Unexpected error occurred");
    throw util::Stop(1);
  }
  std::string message;
  if (const Document* errors = find(doc, "errors")) {
    const Document& items =
        errors->is_array() ? *errors : list(*errors, "errors");
    if (items.empty() || !items.front().is_object()) throw util::Stop(1);
    message = text(items.front(), "message");
  } else {
    message = text(doc, "description");
  }
  ctx.ui.failed(terminal::visible(message));
  if (has(doc, "trace"))
    ctx.ui.say("TraceId: " + terminal::visible(text(doc, "trace")));
}

}  // namespace service
