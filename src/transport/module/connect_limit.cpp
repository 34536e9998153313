/*
 * Reads the connection set-up limit from the environment, using the default when it is unset or
 * refused, and shows a limit in whole seconds.
 */
#include "transport/module/connect_limit.h"

#include <cstdlib>

#include "transport/connect_timeout.h"

namespace transport::module {

std::chrono::milliseconds connectLimit() {
  const char* text = std::getenv("ML_CONNECT_TIMEOUT");
  auto limit = connectTimeoutSetting(text ? text : "");
  return limit ? *limit : kDefaultConnectTimeout;
}

std::string limitText(std::chrono::milliseconds limit) {
  // Rounds up, so a 1500 ms limit shows as "2 s", never less than the limit.
  auto seconds = std::chrono::ceil<std::chrono::seconds>(limit).count();
  return std::to_string(seconds) + " s";
}

}  // namespace transport::module
