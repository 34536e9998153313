#include "monitoring/stream.h"

#include <gtest/gtest.h>

namespace {

using monitoring::buildExperimentRunStreamUrl;
using monitoring::buildTrainingRunStreamUrl;

TEST(StreamAddress, BuiltFromTheBaseUrl) {
  struct Case {
    std::string base, id;
    std::optional<std::string> last;
    std::optional<std::string> expected;
  } cases[] = {
      {"https://ml.test:8443/prefix", "T", std::nullopt,
       "wss://ml.test:8443/prefix/v3/models/T/monitor"},
      {"http://ml.test", "T", std::nullopt,
       "wss://ml.test/v3/models/T/monitor"},
      {"https://ml.test/", "T", std::nullopt,
       "wss://ml.test//v3/models/T/monitor"},
      // user information, query and fragment are not carried over
      {"https://u:p@ml.test/p?q=1#f", "T", std::nullopt,
       "wss://ml.test/p/v3/models/T/monitor"},
      {"https://[::1]:9/", "T", std::nullopt,
       "wss://[::1]:9//v3/models/T/monitor"},
      // identifiers are one path segment each
      {"https://ml.test", "a/b?c#d", std::nullopt,
       "wss://ml.test/v3/models/a%2Fb%3Fc%23d/monitor"},
      {"https://ml.test", "..", std::nullopt,
       "wss://ml.test/v3/models/%2E%2E/monitor"},
      // the line count, as typed but unable to add parameters
      {"https://ml.test", "T", "20",
       "wss://ml.test/v3/models/T/monitor?last=20"},
      {"https://ml.test", "T", "abc",
       "wss://ml.test/v3/models/T/monitor?last=abc"},
      {"https://ml.test", "T", "5&x=1#y",
       "wss://ml.test/v3/models/T/monitor?last=5%26x%3D1%23y"},
      // a base path is kept with its escapes and encoded where it must be
      {"https://ml.test/a%2Fb c", "T", std::nullopt,
       "wss://ml.test/a%2Fb%20c/v3/models/T/monitor"},
      // base URLs that give no address
      {"ml.test", "T", std::nullopt, std::nullopt},
      {"https://", "T", std::nullopt, std::nullopt},
      {"https://ml.test:port/", "T", std::nullopt, std::nullopt},
      {"https://ml test/", "T", std::nullopt, std::nullopt},
      {"://ml.test", "T", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> last;
    if (c.last) last = *c.last;
    EXPECT_EQ(buildTrainingRunStreamUrl(c.base, c.id, last), c.expected)
        << c.base;
  }
}

TEST(StreamAddress, ExperimentRun) {
  EXPECT_EQ(
      buildExperimentRunStreamUrl("https://ml.test:8443/prefix", "E/1", "R"),
      "wss://ml.test:8443/prefix/v3/experiments/E%2F1/runs/R/monitor");
  EXPECT_EQ(buildExperimentRunStreamUrl("not a url", "E", "R"), std::nullopt);
}

}  // namespace
