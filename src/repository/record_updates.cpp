/*
 * Performs the two record updates that several kinds share. A PATCH keeps its 200 reply as the
 * command's output. A content upload is followed by a fresh read of the record at its path, so the
 * kept output is the record itself. Each stops at its first failed step, and OK with the success
 * line comes last.
 */
#include "repository/record_updates.h"

#include "command_kit/output_format.h"
#include "service/request.h"
#include "service/session.h"

namespace repository {

void patchRecord(service::Context& ctx, const RecordUpdate& update,
                 const std::string& document) {
  auto request = service::Request("PATCH", update.path);
  request.body = document;
  auto reply = service::call(ctx, request, update.progress, {200});
  if (!reply) return;
  command_kit::keepReply(ctx, reply->body);
  ctx.ui.ok();
  ctx.ui.say(update.successLine);
}

void replaceRecordContent(service::Context& ctx,
                          const service::ContentUpload& upload,
                          const std::string& path,
                          const std::string& successLine) {
  if (!service::uploadContent(ctx, upload)) return;
  if (!command_kit::keepResourceAt(ctx, path)) return;
  ctx.ui.ok();
  ctx.ui.say(successLine);
}

}  // namespace repository
