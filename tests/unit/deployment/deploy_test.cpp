#include "deployment/deploy.h"

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "util/stop.h"

namespace {

using testing_support::FakeHttp;
using testing_support::TestContext;

const char* kDeployUsage =
    "NAME:\n"
    "   deploy - Deploy a model with the given name\n"
    "USAGE:\n"
    "   nb ml deploy MODEL-ID DEPLOYMENT-NAME\n"
    "   nb ml deploy -b MODEL-ID DEPLOYMENT-NAME <path to batch json>\n"
    "    -b - Enable batch deployment mode\n";

TEST(DeployCommand, UsageForOtherWordCounts) {
  struct Case {
    std::vector<std::string> words;
    bool batch;
  } cases[] = {
      {{}, false},
      {{"m"}, true},
      {{"m", "n", "/no/such/file"}, false},
      {{"m", "n", "f", "x"}, true},
  };
  for (const auto& c : cases) {
    TestContext t;
    t.withCredentials();
    auto args = testing_support::commandArgs("deploy", c.words);
    if (c.batch) args.optionsOn.emplace_back(deployment::kBatchOption.longName);
    deployment::runDeploy(t.ctx, args);
    EXPECT_EQ(t.out.str(), kDeployUsage);
    EXPECT_EQ(t.err.str(), "");
    EXPECT_TRUE(t.http.requests.empty());
  }
}

// The service: probe, token, and the model's content status "failed".
FakeHttp::Reply contentFailed(const transport::HttpRequest& request) {
  if (request.url == "https://probe.test") return {200, "ok"};
  if (request.url == "https://ml.test/v3/identity/token") {
    return {200, R"({"token":"tok"})"};
  }
  if (request.method == "GET" &&
      request.url == "https://ml.test/v3/ml_assets/models/m") {
    return {200, R"({"metadata":{"guid":"m"},"entity":{"model_version":)"
                 R"({"content_status":{"state":"failed"}}}})"};
  }
  return {500, R"({"description":"unexpected"})"};
}

TEST(DeployCommand, ContentNotStoredSendsNoDeployment) {
  TestContext t;
  t.withCredentials();
  t.http.handler = contentFailed;
  command_kit::CommandArgs args;
  args.words = {"m", "n"};
  deployment::runDeploy(t.ctx, args);
  EXPECT_EQ(t.err.str(), "FAILED\nDeploy model failed. Try again later.\n\n");
  for (const auto& request : t.http.requests) {
    EXPECT_EQ(request.url.find("/deployments"), std::string::npos);
  }
}

// The service: probe, token, a persisted content status, and `deployment`
// as the reply to the deployment request.
std::function<FakeHttp::Reply(const transport::HttpRequest&)> contentStored(
    std::string deployment) {
  return
      [deployment](const transport::HttpRequest& request) -> FakeHttp::Reply {
        if (request.url == "https://probe.test") return {200, "ok"};
        if (request.url == "https://ml.test/v3/identity/token") {
          return {200, R"({"token":"tok"})"};
        }
        if (request.method == "GET") {
          return {200, R"({"entity":{"model_version":{}}})"};
        }
        return {201, deployment};
      };
}

TEST(DeployCommand, OnlineOutcomeFollowsTheDeploymentStatus) {
  struct Case {
    const char* statusDetails;
    const char* statusRow;  // nullptr: none
    const char* ending;
  } cases[] = {
      {R"(,"status_details":{"status":"DEPLOY_SUCCESS"})", "DEPLOY_SUCCESS",
       "\nOK\nDeploy model successful\n"},
      {R"(,"status_details":{"status":"DEPLOY_IN_PROGRESS"})",
       "DEPLOY_IN_PROGRESS", "\nOK\nDeploy model failed\n"},
      {"", nullptr, "\nOK\n"},
  };
  for (const auto& c : cases) {
    TestContext t;
    t.withCredentials();
    t.http.handler = contentStored(
        std::string(R"({"metadata":{"guid":"d1","created_at":"t"},)") +
        R"("entity":{"scoring_url":"https://s","name":"n","model_type":"tf",)" +
        R"("runtime_environment":"py")" + c.statusDetails + "}}");
    command_kit::CommandArgs args;
    args.words = {"m", "n"};
    deployment::runDeploy(t.ctx, args);
    std::string out = t.out.str();
    if (c.statusRow) {
      EXPECT_NE(out.find(std::string("\nStatus ")), std::string::npos);
      EXPECT_NE(out.find(c.statusRow), std::string::npos);
    } else {
      EXPECT_EQ(out.find("Status"), std::string::npos) << out;
    }
    ASSERT_GE(out.size(), std::string(c.ending).size());
    EXPECT_EQ(out.substr(out.size() - std::string(c.ending).size()), c.ending)
        << out;
    const auto& post = t.http.requests.back();
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.url,
              "https://ml.test/v3/qorix_instances/inst/published_models/m/"
              "deployments");
  }
}

}  // namespace
