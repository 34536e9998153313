// WebSocket streams as the monitoring commands see them.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "transport/http.h"

namespace transport {

struct WebSocketConfig {
  std::string url;  // wss://host[:port]/path[?query]
  std::string origin;
  Headers headers;
  std::string subprotocol;
  std::size_t maxMessage = 32u << 20;
  // Called before receive() waits for data that has not arrived yet (at
  // most once a call): the moment to flush output held while messages were
  // already waiting.
  std::function<void()> beforeWaiting;
  // While receive() waits: a ping after every `pingInterval` of silence
  // from the server (zero: none); nothing at all arriving within
  // `pongTimeout` of the first unanswered ping is a cut.
  std::chrono::milliseconds pingInterval{0};
  std::chrono::milliseconds pongTimeout{0};
};

struct WsReceive {
  // Ended: the server sent a close frame. Cut: the connection ended
  // between two messages without one (or a ping went unanswered).
  enum class Kind { Message, Ended, Cut, Failed } kind = Kind::Ended;
  std::string data;   // the message, for Kind::Message
  std::string error;  // the reason, for Kind::Cut and Kind::Failed
  // For Kind::Failed: the connection itself broke (reset, or ended within
  // a message).
  bool connectionBroke = false;
};

class WebSocket {
 public:
  virtual ~WebSocket() = default;
  // Blocks until a whole message arrives, the stream ends or fails.
  virtual WsReceive receive() = 0;
};

// A stream's connection opened ahead of its opening handshake. Destroyed
// without open(), the connection is closed unused.
class PendingStream {
 public:
  virtual ~PendingStream() = default;
  // Runs the opening handshake on that connection, as
  // WebSocketConnector::open; once only.
  virtual std::unique_ptr<WebSocket> open(const WebSocketConfig& config) = 0;
};

class WebSocketConnector {
 public:
  virtual ~WebSocketConnector() = default;
  // Opens the connection and runs the opening handshake. Throws
  // TransportError with the reason when either fails. The returned stream
  // is closed when destroyed.
  virtual std::unique_ptr<WebSocket> open(const WebSocketConfig& config) = 0;
  // Starts opening the connection to `url` (TCP and TLS, nothing sent)
  // while the caller does something else. By default nothing is opened
  // ahead: the whole stream is opened by the pending stream's open().
  virtual std::unique_ptr<PendingStream> openAhead(const std::string& url);
};

}  // namespace transport
