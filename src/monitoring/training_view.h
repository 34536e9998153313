// What a training-run operation shows of the run.
#pragma once

#include <string_view>

namespace monitoring {

enum class TrainingView {
  AllLogs,      // status messages and metrics
  Logs,         // status messages, each message's text first
  LogsByLines,  // status messages, the last lines of the log
  Metrics,      // metrics
};

// A run in one of these states has ended; any other state is followed live.
bool isTerminalState(std::string_view state);

// "[--LOGS]" and six blanks, the prefix of every log line.
inline constexpr std::string_view kLogLinePrefix = "[--LOGS]      ";

}  // namespace monitoring
