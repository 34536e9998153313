#include "monitoring/stream.h"

#include <cerrno>
#include <utility>

#include "monitoring/stream_cut.h"
#include "service/documents.h"
#include "service/error_report.h"
#include "service/failure_cause.h"
#include "service/paths.h"
#include "terminal/ui.h"
#include "transport/url.h"
#include "transport/websocket.h"
#include "util/percent.h"
#include "util/stop.h"

namespace monitoring {

namespace {

constexpr std::string_view kOrigin = "http://localhost/";
constexpr std::string_view kSubprotocol = "wss";
// A failure text that is really the service's normal close.
constexpr std::string_view kNormalClose = "close 1000 (normal)";
// The largest message a stream takes.
constexpr std::size_t kMaxStreamMessage = 32u << 20;

// The stream's address without its scheme, host and query, as the failure
// lines name it.
std::string streamPath(std::string_view url) {
  std::string name = service::requestName("", url);
  return name.substr(1);
}

// Why a stream that had opened ended: its connection was cut.
transport::FailureCause cutCause(std::string_view url,
                                 const std::string& error) {
  transport::FailureCause cause;
  cause.kind = transport::CauseKind::Other;
  cause.reason = "the stream broke off";
  if (!error.empty()) cause.reason += " (" + error + ")";
  auto scheme = url.find("://");
  if (scheme != std::string_view::npos) {
    cause.address = std::string(url.substr(0, url.find('/', scheme + 3)));
    cause.address = cause.address.substr(0, cause.address.find('?'));
  }
  return cause;
}

bool isAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z');
}
bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
         (c >= 'A' && c <= 'F');
}

// The path as a URL path: existing %XX escapes are kept, every other byte
// that may not stand in a path is encoded.
std::string encodeBasePath(std::string_view path) {
  std::string out;
  std::size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '%' && i + 2 < path.size() && isHex(path[i + 1]) &&
        isHex(path[i + 2])) {
      out.append(path.substr(i, 3));
      i += 3;
      continue;
    }
    out += util::encodePath(path.substr(i, 1));
    ++i;
  }
  return out;
}

// Every byte but the unreserved characters encoded, so the value cannot
// add parameters or end the query.
std::string encodeQueryValue(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if (isAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 0xf];
    }
  }
  return out;
}

// What a stream address keeps of the service's base URL.
struct BaseAddress {
  std::string hostPort;  // host, with ":port" when the URL names one
  std::string path;      // path prefix, percent-encoded; may be empty
};

// Splits a base URL such as "https://host:8443/prefix" (transport::parseUrl,
// so the network module is loaded). User information, query and fragment
// are dropped. Nothing when the URL has no scheme, no host, or a port that
// is not a number.
std::optional<BaseAddress> parseBaseUrl(std::string_view url) {
  if (!transport::authorityOf(url)) return std::nullopt;
  auto base = transport::parseUrl(url, {.anyScheme = true});
  if (!base || !base->zone.empty()) return std::nullopt;
  std::string hostPort = base->host;
  if (base->port) hostPort += ":" + *base->port;
  return BaseAddress{std::move(hostPort), encodeBasePath(base->path)};
}

std::optional<std::string> buildStreamUrl(std::string_view baseUrl,
                                          const std::string& path) {
  auto base = parseBaseUrl(baseUrl);
  if (!base) return std::nullopt;
  return "wss://" + base->hostPort + base->path + path;
}

}  // namespace

std::optional<std::string> buildTrainingRunStreamUrl(
    std::string_view baseUrl, std::string_view runId,
    std::optional<std::string_view> lastCount) {
  std::string path = service::paths::trainingRunMonitor(runId);
  if (lastCount) path += "?last=" + encodeQueryValue(*lastCount);
  return buildStreamUrl(baseUrl, path);
}

std::optional<std::string> buildExperimentRunStreamUrl(
    std::string_view baseUrl, std::string_view experimentId,
    std::string_view runId) {
  return buildStreamUrl(
      baseUrl, service::paths::experimentRunMonitor(experimentId, runId));
}

std::unique_ptr<transport::PendingStream> openStreamAhead(
    service::Context& ctx, const std::optional<std::string>& url) {
  if (!url) return nullptr;
  return ctx.websocket.openAhead(*url);
}

namespace {

// The ping interval the stream is opened with; a setting that cannot be
// used ends the command.
std::chrono::seconds streamPingInterval(service::Context& ctx) {
  std::optional<std::chrono::seconds> interval = pingIntervalSetting(ctx.env);
  if (interval) return *interval;
  ctx.ui.failed("'" + ctx.ui.entityName("ML_STREAM_PING_INTERVAL") +
                "' must be a whole number of seconds from 1 to " +
                std::to_string(kLongestPingInterval.count()) + ".");
  throw util::Stop(1, util::kReported);
}

// How the receive loop tells of a stream that ended other than by the
// service's close frame.
void reportStreamEnd(service::Context& ctx, const std::string& url,
                     const StreamFailureTexts& texts,
                     const transport::WsReceive& end,
                     util::Clock::time_point opened) {
  auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
      ctx.clock.now() - opened);
  if (end.kind == transport::WsReceive::Kind::Cut) {
    ctx.ui.errorLine(
        streamCutText(streamPath(url), elapsed, end.error, texts.followAgain));
    ctx.ui.noteCutShort();
    return;
  }
  if (end.error.find(kNormalClose) != std::string::npos) return;
  ctx.ui.failed(texts.receive);
  if (end.connectionBroke) {
    ctx.ui.errorLine(
        streamCutText(streamPath(url), elapsed, "", texts.followAgain));
  }
  service::reportCause(ctx.ui, cutCause(url, end.error));
}

}  // namespace

void followStream(service::Context& ctx,
                  std::unique_ptr<transport::PendingStream> ahead,
                  const std::string& token,
                  const std::optional<std::string>& url,
                  const StreamFailureTexts& texts, const MessageHandler& handle,
                  const std::function<void()>& beforeWaiting) {
  if (!url) {
    ctx.ui.failed(texts.configuration);
    throw util::Stop(1, util::kReported);
  }
  std::chrono::seconds pingInterval = streamPingInterval(ctx);
  transport::WebSocketConfig config{*url,
                                    std::string(kOrigin),
                                    {{"Authorization", "Bearer " + token}},
                                    std::string(kSubprotocol),
                                    kMaxStreamMessage,
                                    [&ctx, &beforeWaiting] {
                                      if (beforeWaiting) beforeWaiting();
                                      ctx.ui.out().flush();
                                    },
                                    pingInterval,
                                    pongTimeout(pingInterval)};
  std::unique_ptr<transport::WebSocket> stream;
  try {
    stream = ahead ? std::exchange(ahead, nullptr)->open(config)
                   : ctx.websocket.open(config);
  } catch (const transport::ReportedError& e) {
    // The proxy's refusal, say: the reason first, as the stored results
    // print the storage's.
    ctx.ui.errorText(std::string(e.what()) + "\n");
    ctx.ui.failed(texts.connection);
    service::reportCause(ctx.ui, e.cause());
    throw util::Stop(1, util::kReported);
  } catch (const transport::TransportError& e) {
    ctx.ui.failed(texts.connection);
    service::reportCause(ctx.ui, e.cause());
    throw util::Stop(1, util::kReported);
  }
  service::readingDocument(ctx,
                           "a message of the stream from " + streamPath(*url),
                           service::bodyAdvice(ctx));

  // Lines wait in the output buffer while further messages have already
  // arrived, and go out before the stream waits for more.
  terminal::HeldLines held(ctx.ui);
  util::Clock::time_point opened = ctx.clock.now();
  while (true) {
    transport::WsReceive next = stream->receive();
    if (next.kind == transport::WsReceive::Kind::Ended) return;
    if (next.kind != transport::WsReceive::Kind::Message) {
      reportStreamEnd(ctx, *url, texts, next, opened);
      return;
    }
    // Each message lives only as long as its handling.
    service::Document message = service::decodeDocument(ctx, next.data);
    handle(message, next.data);
    // Nobody reads the rest when the reader went away (`| head`): the
    // stream ends at the next message. What follows any other write error
    // could not be written either: the process entry reports the error.
    if (ctx.ui.out().writeError() == EPIPE) return;
    if (terminal::outputLost(ctx.ui.out())) {
      throw util::Stop(1, util::kReported);
    }
  }
}

}  // namespace monitoring
