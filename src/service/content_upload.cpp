#include "service/content_upload.h"

#include "service/error_report.h"
#include "service/session.h"
#include "service/transfer_progress.h"

namespace service {

bool uploadContent(Context& ctx, const ContentUpload& upload) {
  // With an authorization the upload goes on from its create request and
  // sends no token request of its own.
  auto session = upload.authorization ? Session::openWithoutToken(ctx)
                                      : Session::open(ctx);
  if (!session) return false;
  Request request("PUT", upload.path);
  request.bodyFile = upload.file;
  request.contentType = upload.contentType;
  request.instanceHeader = upload.instanceHeader;
  request.authorization = upload.authorization;
  std::string body;
  TransferProgress progress(ctx.ui.err(), ctx.ui.errIsTerminal());
  auto reply = session->send(
      request,
      [&body](long, std::string_view chunk) {
        body.append(chunk);
        return true;
      },
      progress.callback());
  reply.body = std::move(body);
  if (reply.status == 200) return true;
  reportServiceError(ctx, reply);
  return false;
}

}  // namespace service
