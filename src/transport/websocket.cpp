/*
 * Supplies WebSocketConnector's default openAhead, which connects nothing early: the returned
 * pending stream just calls the connector's open() when asked.
 */
#include "transport/websocket.h"

namespace transport {

namespace {

class DeferredStream : public PendingStream {
 public:
  explicit DeferredStream(WebSocketConnector& connector)
      : connector_(connector) {}

  std::unique_ptr<WebSocket> open(const WebSocketConfig& config) override {
    return connector_.open(config);
  }

 private:
  // Held by reference, so the connector must outlive the pending stream.
  WebSocketConnector& connector_;
};

}  // namespace

std::unique_ptr<PendingStream> WebSocketConnector::openAhead(
    const std::string&) {
  return std::make_unique<DeferredStream>(*this);
}

}  // namespace transport
