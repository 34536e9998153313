#include "monitoring/stream.h"

#include "transport/websocket.h"
#include "util/stop.h"

namespace monitoring {

namespace {

constexpr std::string_view kOrigin = "http://localhost/";
constexpr std::string_view kSubprotocol = "wss";
// A failure text that is really the service's normal close.
constexpr std::string_view kNormalClose = "close 1000 (normal)";

}  // namespace

void followStream(service::Context& ctx, const std::string& token,
                  const std::optional<std::string>& url,
                  const StreamFailureTexts& texts,
                  const MessageHandler& handle) {
  if (!url) {
    ctx.ui.failed(texts.configuration);
    throw util::Stop(1);
  }
  transport::WebSocketConfig config{*url,
                                    std::string(kOrigin),
                                    {{"Authorization", "Bearer " + token}},
                                    std::string(kSubprotocol),
                                    kMaxStreamMessage};
  std::unique_ptr<transport::WebSocket> stream;
  try {
    stream = ctx.websocket.open(config);
  } catch (const transport::ReportedError& e) {
    // The proxy's refusal, say: the reason first, as the stored results
    // print the storage's.
    ctx.ui.errorText(std::string(e.what()) + "\n");
    ctx.ui.failed(texts.connection);
    throw util::Stop(1);
  } catch (const transport::TransportError&) {
    ctx.ui.failed(texts.connection);
    throw util::Stop(1);
  }

  while (true) {
    transport::WsReceive next = stream->receive();
    if (next.kind == transport::WsReceive::Kind::Ended) return;
    if (next.kind == transport::WsReceive::Kind::Failed) {
      if (next.error.find(kNormalClose) == std::string::npos) {
        ctx.ui.failed(texts.receive);
      }
      return;
    }
    // Each message lives only as long as its handling.
    service::Document message = service::decodeReply(ctx, next.data);
    handle(message, next.data);
    // What follows could not be written either: the process entry reports
    // the write error.
    if (terminal::outputLost(ctx.ui.out())) throw util::Stop(1);
  }
}

}  // namespace monitoring
