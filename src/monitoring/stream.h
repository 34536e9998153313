// One monitoring stream: its wss address, built from the service's base
// URL, and the receive loop that hands every message to the operation and
// ends quietly when the service closes the stream.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "service/context.h"
#include "service/documents.h"

namespace monitoring {

// Builds wss://host/prefix/v3/models/{run}/monitor from the base URL
// (user information, query and fragment dropped), with "?last=N" when a line
// count is given (N encoded as a query value). Nothing when the base URL
// cannot be read: no scheme, no host, or a port that is not a number.
std::optional<std::string> buildTrainingRunStreamUrl(
    std::string_view baseUrl, std::string_view runId,
    std::optional<std::string_view> lastCount = std::nullopt);

// Builds wss://host/prefix/v3/experiments/{experiment}/runs/{run}/monitor.
// Nothing when the base URL cannot be read.
std::optional<std::string> buildExperimentRunStreamUrl(
    std::string_view baseUrl, std::string_view experimentId,
    std::string_view runId);

// The operation's messages for the three ways a stream can fail.
struct StreamFailureTexts {
  std::string configuration;  // the address could not be built
  std::string connection;     // connecting or the handshake failed
  std::string receive;        // the stream broke off
  // The command that follows the run again, named when the stream is cut
  // ("nb ml monitor training-runs ID logs").
  std::string followAgain;
};

// A decoded message and its text as received.
using MessageHandler =
    std::function<void(const service::Document& message, std::string_view raw)>;

// The stream's connection to `url`, opened while the token and the run's
// status request are on their way; nothing when there is no address.
std::unique_ptr<transport::PendingStream> openStreamAhead(
    service::Context& ctx, const std::optional<std::string>& url);

// Opens the stream at `url` with the token, on the connection opened ahead
// when there is one, and runs the receive loop until the stream ends. No
// address: the configuration message, exit 1. No connection: the connection
// message, exit 1. A receive failure other than a normal close: the receive
// message, and the stream ends. A connection that ends without the
// service's close frame (or whose pings, sent every ML_STREAM_PING_INTERVAL
// seconds of silence, go unanswered) ends the stream with a line that names
// the cut and marks the command cut short. A message that is not a JSON
// object stops the command. `beforeWaiting` runs whenever the stream is
// about to wait for a message that has not arrived yet.
void followStream(service::Context& ctx,
                  std::unique_ptr<transport::PendingStream> ahead,
                  const std::string& token,
                  const std::optional<std::string>& url,
                  const StreamFailureTexts& texts, const MessageHandler& handle,
                  const std::function<void()>& beforeWaiting = {});

}  // namespace monitoring
