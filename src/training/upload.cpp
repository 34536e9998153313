/*
 * Uploads one file's content with a PUT and returns the HTTP status, or 0 when the credential step
 * fails first. With an explicit authorization only the exports are checked; otherwise a fresh
 * token from beginOperation is sent. The reply body is gathered through the sink, progress goes to
 * the error stream, and any status but 200 is reported.
 */
#include "training/upload.h"

#include "service/credentials.h"
#include "service/error_report.h"
#include "service/request.h"
#include "service/transfer_progress.h"

namespace training {

long uploadContent(service::Context& ctx, const ContentUpload& upload) {
  std::string token;
  if (upload.authorization) {
    if (!service::checkExports(ctx)) return 0;
  } else {
    auto fresh = service::beginOperation(ctx);
    if (!fresh) return 0;
    token = *fresh;
  }
  service::Request request;
  request.method = "PUT";
  request.path = upload.path;
  request.bodyFile = upload.file;
  request.contentType = upload.contentType;
  request.instanceHeader = upload.instanceHeader;
  request.authorization = upload.authorization;
  std::string body;
  service::TransferProgress progress(ctx.ui.err(), ctx.ui.errIsTerminal());
  auto reply = service::send(
      ctx, token, request,
      [&body](long, std::string_view chunk) {
        body.append(chunk);
        return true;
      },
      progress.callback());
  reply.body = std::move(body);
  if (reply.status != 200) service::displayErrorMsg(ctx, reply);
  return reply.status;
}

}  // namespace training
