/*
 * Checks that score prints only the command's incorrect-usage text and sends no request when it
 * gets no word or two words.
 */
#include "deployment/score.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"

namespace {

using testing_support::TestContext;

const char* kScoreUsage =
    "Incorrect usage.\n"
    "NAME:\n"
    "   score - Score the deployed model\n"
    "USAGE:\n"
    "   nb ml score <path to score json>\n"
    "Sample json: {\"modelId\": \"sample\", \"deploymentId\": "
    "\"sample\",\"payload\": {\"fields\": [],\"values\": []}}\n";

TEST(ScoreCommand, UsageUnlessOneWord) {
  // The two paths do not exist, so output equal to the usage text shows no file error was printed.
  for (const auto& words : std::vector<std::vector<std::string>>{
           {}, {"/no/such/a", "/no/such/b"}}) {
    TestContext t;
    deployment::runScore(t.ctx, testing_support::commandArgs("score", words));
    EXPECT_EQ(t.out.str(), kScoreUsage);
    EXPECT_TRUE(t.http.requests.empty());
  }
}

}  // namespace
