#include "repository/operation.h"

#include <algorithm>

#include "service/error_report.h"

namespace repository {

std::optional<transport::HttpResponse> perform(
    service::Context& ctx, const service::Request& request,
    const std::string& progress, std::initializer_list<long> accepted) {
  auto token = service::beginOperation(ctx);
  if (!token) return std::nullopt;
  if (!progress.empty()) ctx.ui.say(progress);
  auto reply = service::send(ctx, *token, request);
  if (std::find(accepted.begin(), accepted.end(), reply.status) ==
      accepted.end()) {
    service::displayErrorMsg(ctx, reply);
    return std::nullopt;
  }
  return reply;
}

service::Request makeRequest(std::string method, std::string path) {
  service::Request request;
  request.method = std::move(method);
  request.path = std::move(path);
  return request;
}

std::string publishedModelsPath(service::Context& ctx) {
  return "/v3/qorix_instances/" + service::segment(ctx.env.get("ML_INSTANCE")) +
         "/published_models";
}

}  // namespace repository
