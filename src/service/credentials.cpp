#include "service/credentials.h"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "service/documents.h"
#include "service/error_report.h"
#include "service/failure_cause.h"
#include "service/paths.h"
#include "service/refusal_reason.h"
#include "transport/connect_timeout.h"
#include "transport/url.h"
#include "util/stop.h"

namespace service {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
         c == '\f';
}

bool isControl(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

bool hasControl(std::string_view text) {
  for (char c : text) {
    if (isControl(c)) return true;
  }
  return false;
}

// Why an address taken from `name` cannot be used, or the empty text. The
// base URL has paths appended to it, so a query or fragment cannot stay in
// it either.
std::string unusableAddress(Context& ctx, std::string_view name,
                            std::string_view url, bool forService) {
  const std::string entity = ctx.ui.entityName(name);
  std::string quoted = "'" + entity + "'";
  if (isBlank(url.front()) || isBlank(url.back())) {
    return quoted +
           " has blanks or line breaks around the address; remove them.";
  }
  if (forService) {
    auto authority = transport::authorityOf(url);
    if (authority && authority->find('@') != std::string_view::npos) {
      return quoted + " must not hold a user name or password; set '" +
             ctx.ui.entityName("ML_USERNAME") + "' and '" +
             ctx.ui.entityName("ML_PASSWORD") + "' instead.";
    }
  }
  bool extra = forService && url.find_first_of("?#") != std::string_view::npos;
  bool spaces = url.find(' ') != std::string_view::npos || hasControl(url);
  if (!transport::urlOrigin(url) || extra || spaces) {
    return quoted + " is not an http or https address" +
           (forService ? " of the form https://host[:port][/path]." : ".");
  }
  return "";
}

[[noreturn]] void refuseSetting(Context& ctx, const std::string& message) {
  ctx.ui.say(message);
  throw util::Stop(1, "a setting cannot be used: " + message);
}

// Settings that are set but cannot be used: said before any request, and the
// command stops (exit 1).
void checkSettings(Context& ctx) {
  std::string url = ctx.env.get("ML_ENV");
  if (std::string why = unusableAddress(ctx, "ML_ENV", url, true);
      !why.empty()) {
    refuseSetting(ctx, why);
  }
  if (hasControl(instanceId(ctx.env))) {
    refuseSetting(
        ctx, "'" + ctx.ui.entityName("ML_INSTANCE") +
                 "' must not hold a line break or another control character.");
  }
  // Basic authentication ends the user name at the first colon.
  if (ctx.env.get("ML_USERNAME").find(':') != std::string::npos) {
    refuseSetting(
        ctx,
        "'" + ctx.ui.entityName("ML_USERNAME") +
            "' must not hold a colon: basic authentication cannot carry it.");
  }
  if (!transport::connectTimeoutSetting(ctx.env.get("ML_CONNECT_TIMEOUT"))) {
    refuseSetting(ctx, "'" + ctx.ui.entityName("ML_CONNECT_TIMEOUT") +
                           "' must be a whole number of seconds from 1 to " +
                           std::to_string(transport::kLongestConnectTimeout) +
                           ".");
  }
}

}  // namespace

std::string baseUrl(const util::Environment& env) {
  std::string url = env.get("ML_ENV");
  return url.empty() ? kDefaultServiceUrl : url;
}

std::string instanceId(const util::Environment& env) {
  return env.get("ML_INSTANCE");
}

bool checkCredentials(Context& ctx) {
  if (!ctx.stopBeforeRequests.empty()) {
    ctx.ui.errorLine(std::exchange(ctx.stopBeforeRequests, {}));
    throw util::Stop(1, util::kReported);
  }
  if (ctx.credentialsChecked) return true;
  for (const char* name :
       {"ML_USERNAME", "ML_PASSWORD", "ML_INSTANCE", "ML_ENV"}) {
    if (ctx.env.get(name).empty()) {
      const std::string entity = ctx.ui.entityName(name);
      ctx.ui.say("'" + entity + "' is not set");
      ctx.ui.noteFailure("the service variable " + std::string(name) +
                         " is not set; export ML_ENV, ML_USERNAME, "
                         "ML_PASSWORD and ML_INSTANCE.");
      return false;
    }
  }
  checkSettings(ctx);
  ctx.credentialsChecked = true;
  return true;
}

namespace {

// The probe's address; an unusable one is said and stops the command.
std::string probeUrl(Context& ctx) {
  std::string url = ctx.env.get("ML_PROBE_URL");
  if (url.empty()) {
    url = kDefaultProbeUrl;
  } else if (std::string why = unusableAddress(ctx, "ML_PROBE_URL", url, false);
             !why.empty()) {
    refuseSetting(ctx, why);
  }
  return url;
}

void probe(Context& ctx, const std::string& url) {
  transport::HttpRequest probe;
  probe.url = url;
  try {
    // Any reply counts; its body is not wanted.
    ctx.http.send(
        probe, [](long, std::string_view) { return true; }, nullptr);
  } catch (const transport::TransportError& e) {
    ctx.ui.failed("Check your internet connection");
    reportCause(ctx.ui, e.cause());
    throw util::Stop(1, util::kReported);
  }
}

}  // namespace

void probeConnection(Context& ctx) { probe(ctx, probeUrl(ctx)); }

std::optional<std::string> requestToken(
    Context& ctx, const std::function<void()>& reachable) {
  std::string probeAddress = probeUrl(ctx);
  transport::HttpRequest request;
  request.url = baseUrl(ctx.env) + paths::token();
  request.basicAuth = transport::BasicAuth{ctx.env.get("ML_USERNAME"),
                                           ctx.env.get("ML_PASSWORD")};
  // The service's connection is opened while the probe is on its way; the
  // token request waits on it, unsent, for the probe's answer. On the
  // probe's own origin it would be a second connection, so it is not.
  std::unique_ptr<transport::PreparedRequest> ahead;
  if (!transport::sameOrigin(probeAddress, request.url)) {
    ahead = ctx.http.prepare(request);
  }
  probe(ctx, probeAddress);
  if (reachable) reachable();

  noteRequest(ctx, request.method, request.url);
  transport::HttpResponse reply;
  try {
    reply = ahead ? ahead->send() : ctx.http.send(request);
  } catch (const transport::TransportError& e) {
    ctx.ui.failed("Internal Server Error occurred. Try again Later.");
    reportCause(ctx.ui, e.cause());
    throw util::Stop(1, util::kReported);
  }
  if (reply.status == 200) {
    Document doc = decodeReply(ctx, reply.body);
    std::string token = text(doc, "token");
    // An empty token ends the command before its request, with nothing on
    // standard output.
    if (token.empty()) {
      ctx.ui.errorLine("the reply to " + ctx.lastRequest +
                       " holds an empty token, so the command was not sent; "
                       "check ML_USERNAME and ML_PASSWORD.");
      return std::nullopt;
    }
    return token;
  }
  if (reply.status == 500) {
    ctx.ui.failed(
        "Internal Server Error occurred while authorizing. Try again later.");
  } else {
    ctx.ui.failed("Authorization failed");
  }
  ctx.ui.errorLine(tokenRefusal(reply, ctx.env.get("ML_ENV"), ctx.lastRequest));
  return std::nullopt;
}

}  // namespace service
