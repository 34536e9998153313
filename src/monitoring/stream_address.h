// Addresses of the monitoring streams: wss, the service's host and port and
// path prefix, the identifiers as path segments.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace monitoring {

// What a stream address keeps of the service's base URL.
struct BaseAddress {
  std::string hostPort;  // host, with ":port" when the URL names one
  std::string path;      // path prefix, percent-encoded; may be empty
};

// Splits a base URL such as "https://host:8443/prefix" (transport::parseUrl,
// so the network module is loaded). User information, query and fragment
// are dropped. Nothing when the URL has no scheme, no host, or a port that
// is not a number.
std::optional<BaseAddress> parseBaseUrl(std::string_view url);

// wss://host/prefix/v3/models/{run}/monitor, with "?last=N" when a line
// count is given (N encoded as a query value). Nothing when the base URL
// cannot be read.
std::optional<std::string> trainingRunStreamUrl(
    std::string_view baseUrl, std::string_view runId,
    std::optional<std::string_view> lastCount = std::nullopt);

// wss://host/prefix/v3/experiments/{experiment}/runs/{run}/monitor.
std::optional<std::string> experimentRunStreamUrl(std::string_view baseUrl,
                                                  std::string_view experimentId,
                                                  std::string_view runId);

}  // namespace monitoring
