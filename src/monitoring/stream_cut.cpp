/*
 * Reads the ping interval setting, derives from it how long a ping may go unanswered, and builds
 * the line that reports a cut stream, with its elapsed time rendered by elapsedText.
 */
#include "monitoring/stream_cut.h"

#include <algorithm>
#include <charconv>

namespace monitoring {

std::optional<std::chrono::seconds> pingIntervalSetting(
    const util::Environment& env) {
  std::string text = env.get("ML_STREAM_PING_INTERVAL");
  // An unset or empty variable gives kDefaultPingInterval.
  if (text.empty()) return kDefaultPingInterval;
  long long value = 0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing text such as "20s", a leading '+', and values outside 1 to 3600 all give nullopt;
  // "0", "-5" and "3601" are rejected.
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 ||
      value > kLongestPingInterval.count()) {
    return std::nullopt;
  }
  return std::chrono::seconds(value);
}

std::chrono::milliseconds pongTimeout(std::chrono::seconds interval) {
  // For a 1 s interval, 2 s is under the floor, so the wait is 5 s; for a 20 s interval it is 40
  // s.
  return std::max<std::chrono::milliseconds>(2 * interval, kShortestPongWait);
}

std::string elapsedText(std::chrono::seconds elapsed) {
  // A negative elapsed time is shown as 0 s.
  long long total = std::max<long long>(elapsed.count(), 0);
  auto part = [](long long count, const char* unit) {
    return std::to_string(count) + " " + unit;
  };
  long long big = total / 60, small = total % 60;
  const char* bigUnit = "min";
  const char* smallUnit = "s";
  // From an hour on, the units shift: 3725 s gives "1 h 2 min" and drops the leftover 5 s, while
  // under an hour 64 s gives "1 min 4 s".
  if (total >= 3600) {
    big = total / 3600;
    small = total % 3600 / 60;
    bigUnit = "h";
    smallUnit = "min";
  }
  // When the total is 0, big is 0, so this prints "0 s".
  if (big == 0) return part(small, smallUnit);
  if (small == 0) return part(big, bigUnit);
  return part(big, bigUnit) + " " + part(small, smallUnit);
}

std::string streamCutText(std::string_view streamPath,
                          std::chrono::seconds elapsed, std::string_view reason,
                          std::string_view followAgain) {
  std::string text = "the stream from " + std::string(streamPath) +
                     " was cut after " + elapsedText(elapsed) +
                     ", before the service closed it";
  if (!reason.empty()) text += " (" + std::string(reason) + ")";
  return text + "; follow the run again with '" + std::string(followAgain) +
         "'.";
}

}  // namespace monitoring
