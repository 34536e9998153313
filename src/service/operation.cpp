/*
 * Runs one service request: the token from beginOperation, an optional progress line, the send,
 * and a check of the status against the accepted list.
 */
#include "service/operation.h"

#include <algorithm>

#include "service/error_report.h"

namespace service {

std::optional<transport::HttpResponse> perform(Context& ctx, const Request& request,
                                               const std::string& progress,
                                               std::initializer_list<long> accepted) {
  // Without a token the operation returns nothing, before any progress line or request.
  auto token = beginOperation(ctx);
  if (!token) return std::nullopt;
  if (!progress.empty()) ctx.ui.say(progress);
  auto reply = send(ctx, *token, request);
  // A status outside `accepted` goes to displayErrorMsg and gives no reply.
  if (std::find(accepted.begin(), accepted.end(), reply.status) == accepted.end()) {
    displayErrorMsg(ctx, reply);
    return std::nullopt;
  }
  return reply;
}

Request makeRequest(std::string method, std::string path) {
  Request request;
  request.method = std::move(method);
  request.path = std::move(path);
  return request;
}

}  // namespace service
