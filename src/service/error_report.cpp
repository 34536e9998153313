#include "service/error_report.h"

#include "service/documents.h"
#include "util/stop.h"

namespace service {

bool checkDebug(const util::Environment& env) { return env.get("DEBUG") == "1"; }

void displayErrorMsg(Context& ctx, const transport::HttpResponse& reply) {
  if (checkDebug(ctx.env)) ctx.ui.say(reply.body);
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
    const Document& items = errors->is_array() ? *errors : list(*errors, "errors");
    if (items.empty() || !items.front().is_object()) throw util::Stop(1);
    message = text(items.front(), "message");
  } else {
    message = text(doc, "description");
  }
  ctx.ui.failed(message);
  if (has(doc, "trace")) ctx.ui.say("TraceId: " + text(doc, "trace"));
}

}  // namespace service
