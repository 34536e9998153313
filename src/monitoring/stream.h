// One monitoring stream: open it, hand every message to the operation,
// and end quietly when the service closes it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "service/context.h"
#include "service/documents.h"

namespace monitoring {

// The operation's messages for the three ways a stream can fail.
struct StreamFailureTexts {
  std::string configuration;  // the address could not be built
  std::string connection;     // connecting or the handshake failed
  std::string receive;        // the stream broke off
};

// A decoded message and its text as received.
using MessageHandler =
    std::function<void(const service::Document& message, std::string_view raw)>;

inline constexpr std::size_t kMaxStreamMessage = 32u << 20;

// Opens the stream at `url` with the token and runs the receive loop until
// the stream ends. No address: the configuration message, exit 1. No
// connection: the connection message, exit 1. A receive failure other than
// a normal close: the receive message, and the stream ends. A message that
// is not a JSON object stops the command.
void followStream(service::Context& ctx, const std::string& token,
                  const std::optional<std::string>& url,
                  const StreamFailureTexts& texts,
                  const MessageHandler& handle);

}  // namespace monitoring
