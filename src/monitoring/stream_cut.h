// What keeps a monitoring stream alive through intermediaries that close
// idle connections, and what is said when its connection is cut all the
// same: the ping interval (ML_STREAM_PING_INTERVAL), how long a ping may
// go unanswered, and the line that names a cut.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "util/env.h"

namespace monitoring {

inline constexpr std::chrono::seconds kDefaultPingInterval{20};
inline constexpr std::chrono::seconds kLongestPingInterval{3600};
// However short the interval, a ping may take this long to be answered.
inline constexpr std::chrono::seconds kShortestPongWait{5};

// ML_STREAM_PING_INTERVAL: the default when unset, nullopt when it is not
// a whole number of seconds from 1 to kLongestPingInterval.
std::optional<std::chrono::seconds> pingIntervalSetting(
    const util::Environment& env);

// How long after a ping the stream waits for anything from the server
// before it takes the connection as cut: twice the interval, and never
// less than kShortestPongWait.
std::chrono::milliseconds pongTimeout(std::chrono::seconds interval);

// "4 s", "1 min 4 s", "2 h 5 min": whole seconds under an hour, whole
// minutes from there; parts that are zero left out ("1 min", "0 s").
std::string elapsedText(std::chrono::seconds elapsed);

// The text of the line (for Ui::errorLine) that says that the stream from
// `streamPath` was cut after `elapsed`, before the service closed it, why
// (`reason`, may be empty) and the command that follows the run again.
std::string streamCutText(std::string_view streamPath,
                          std::chrono::seconds elapsed, std::string_view reason,
                          std::string_view followAgain);

}  // namespace monitoring
