// How long setting up a connection may take: the TCP connection, a proxy's
// handshake and tunnel, TLS, and a stream's opening handshake. Once a
// request is sent, its reply is waited for without a limit.
#pragma once

#include <charconv>
#include <chrono>
#include <optional>
#include <string_view>

namespace transport {

inline constexpr std::chrono::seconds kDefaultConnectTimeout{30};
inline constexpr long kLongestConnectTimeout = 3600;

// ML_CONNECT_TIMEOUT's value: the default when empty, nullopt when it is not
// a whole number of seconds from 1 to kLongestConnectTimeout.
inline std::optional<std::chrono::seconds> connectTimeoutSetting(
    std::string_view text) {
  if (text.empty()) return kDefaultConnectTimeout;
  long value = 0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 ||
      value > kLongestConnectTimeout) {
    return std::nullopt;
  }
  return std::chrono::seconds(value);
}

}  // namespace transport
