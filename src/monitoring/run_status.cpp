/*
 * Reads a followed run's status once, after the opening banner, and turns a 404 into a reported
 * failure with an empty result.
 */
#include "monitoring/run_status.h"

#include "service/request.h"

namespace monitoring {

std::optional<service::Document> readRunStatus(service::Session& session,
                                               const Banner& banner,
                                               const std::string& message,
                                               const RunStatusRead& read) {
  service::Context& ctx = session.context();
  sayOpeningBanner(ctx.ui, banner, message);

  transport::HttpResponse reply =
      session.send(service::Request("GET", read.path));
  if (reply.status == 404) {
    ctx.ui.failed("The " + std::string(read.what) + " with ID '" +
                  ctx.ui.entityName(read.runId) + "' does not exist.");
    return std::nullopt;
  }
  service::Document status = service::decodeReply(ctx, reply.body);
  // Drops the raw reply text now that it has been decoded.
  reply.body = std::string();
  // The result is discarded; the call checks that `entity` is an object.
  service::object(status, "entity");
  return status;
}

}  // namespace monitoring
