#include "service/credentials.h"

#include "service/documents.h"
#include "util/stop.h"

namespace service {

std::string baseUrl(const util::Environment& env) {
  std::string url = env.get("ML_ENV");
  return url.empty() ? kDefaultServiceUrl : url;
}

bool checkExports(Context& ctx) {
  for (const char* name : {"ML_USERNAME", "ML_PASSWORD", "ML_INSTANCE", "ML_ENV"}) {
    if (ctx.env.get(name).empty()) {
      ctx.ui.say("'" + ctx.ui.entityName(name) + "' is not set");
      return false;
    }
  }
  return true;
}

void checkInternetConnected(Context& ctx) {
  std::string url = ctx.env.get("ML_PROBE_URL");
  if (url.empty()) url = kDefaultProbeUrl;
  transport::HttpRequest probe;
  probe.url = url;
  try {
    // Any reply counts; its body is not wanted.
    ctx.http.send(
        probe, [](long, std::string_view) { return true; }, nullptr);
  } catch (const transport::TransportError&) {
    ctx.ui.failed("Check your internet connection");
    throw util::Stop(1);
  }
}

std::string generateMLToken(Context& ctx) {
  std::string url = baseUrl(ctx.env) + "/v3/identity/token";
  if (!checkExports(ctx)) return "";
  checkInternetConnected(ctx);

  transport::HttpRequest request;
  request.url = url;
  request.basicAuth = transport::BasicAuth{ctx.env.get("ML_USERNAME"),
                                           ctx.env.get("ML_PASSWORD")};
  transport::HttpResponse reply;
  try {
    reply = ctx.http.send(request);
  } catch (const transport::TransportError&) {
    ctx.ui.failed("Internal Server Error occurred. Try again Later.");
    throw util::Stop(1);
  }
  if (reply.status == 200) {
    Document doc = decodeReply(ctx, reply.body);
    return text(doc, "token");
  }
  if (reply.status == 500) {
    ctx.ui.failed("Internal Server Error occurred while authorizing. Try again later.");
  } else {
    ctx.ui.failed("Authorization failed");
  }
  return "";
}

}  // namespace service
