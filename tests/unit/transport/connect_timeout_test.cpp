// ML_CONNECT_TIMEOUT's values.
#include "transport/connect_timeout.h"

#include <gtest/gtest.h>

namespace {

TEST(ConnectTimeout, WholeSecondsFromOneToAnHour) {
  using std::chrono::seconds;
  struct Case {
    const char* text;
    std::optional<seconds> limit;
  } cases[] = {
      {"", seconds(30)},
      {"1", seconds(1)},
      {"2", seconds(2)},
      {"3600", seconds(3600)},
      {"0", std::nullopt},
      {"-1", std::nullopt},
      {"3601", std::nullopt},
      {"2.5", std::nullopt},
      {" 2", std::nullopt},
      {"2 ", std::nullopt},
      {"2s", std::nullopt},
      {"ten", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(transport::connectTimeoutSetting(c.text), c.limit)
        << "'" << c.text << "'";
  }
}

}  // namespace
