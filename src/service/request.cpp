#include "service/request.h"

#include "service/credentials.h"
#include "util/percent.h"
#include "util/stop.h"

namespace service {

std::string segment(std::string_view id) { return util::encodePathSegment(id); }

std::optional<std::string> beginOperation(Context& ctx) {
  if (!checkExports(ctx)) return std::nullopt;
  std::string token = generateMLToken(ctx);
  if (token.empty()) return std::nullopt;
  return token;
}

transport::HttpRequest buildRequest(Context& ctx, const std::string& token,
                                    const Request& request) {
  transport::HttpRequest out;
  out.method = request.method;
  out.url = request.url.empty() ? baseUrl(ctx.env) + request.path : request.url;
  out.body = request.body;
  out.bodyFile = request.bodyFile;
  out.headers.emplace_back("Authorization",
                           request.authorization ? *request.authorization : "Bearer " + token);
  out.headers.emplace_back("Content-Type", request.contentType);
  if (request.clientHeader) out.headers.emplace_back("X-Qorix-User-Client", "CLI");
  if (request.instanceHeader) out.headers.emplace_back("ML-Instance-ID", ctx.env.get("ML_INSTANCE"));
  for (const auto& header : request.extraHeaders) out.headers.push_back(header);
  return out;
}

transport::HttpResponse send(Context& ctx, const std::string& token, const Request& request) {
  try {
    return ctx.http.send(buildRequest(ctx, token, request));
  } catch (const transport::ReportedError& e) {
    ctx.ui.failed(e.what());
    throw util::Stop(1);
  } catch (const transport::TransportError&) {
    throw util::Stop(1);
  }
}

transport::HttpResponse send(Context& ctx, const std::string& token, const Request& request,
                             const transport::BodySink& sink,
                             const transport::ProgressFn& progress) {
  try {
    return ctx.http.send(buildRequest(ctx, token, request), sink, progress);
  } catch (const transport::ReportedError& e) {
    ctx.ui.failed(e.what());
    throw util::Stop(1);
  } catch (const transport::TransportError&) {
    throw util::Stop(1);
  }
}

}  // namespace service
