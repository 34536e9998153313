/*
 * Checks what showDeployment and listDeployments print for scripted deployment documents, and
 * which requests they send. Each test fills a TestContext with credentials and queues the probe
 * and token replies, so the deployment request is the third one sent. It then registers the
 * deployment reply and runs the command. Output is read back as table rows, squeezed lines or
 * whole text.
 */
#include "deployment/deployments.h"

#include <gtest/gtest.h>

#include <sstream>

#include "fake_platform.h"
#include "util/stop.h"

namespace {

using testing_support::TestContext;

// The label/value pairs of a printed two-column table (colours off): each
// line split where the padding and the column gap are.
std::vector<std::pair<std::string, std::string>> tableRows(
    const std::string& out) {
  // Only lines holding a triple space past column 0 count as rows, so "OK" and message lines are
  // skipped. For "Name   dep" the gap is at 4 and the value starts at 7; with no later triple
  // space `end` is npos, substr clamps, and the row is ("Name", "dep").
  std::vector<std::pair<std::string, std::string>> rows;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    auto gap = line.find("   ");
    if (gap == std::string::npos || gap == 0) continue;
    auto value = line.find_first_not_of(' ', gap);
    if (value == std::string::npos) continue;
    auto end = line.find("   ", value);
    rows.emplace_back(line.substr(0, gap), line.substr(value, end - value));
  }
  return rows;
}

// The entity text is spliced in after a comma, so each caller passes at least one JSON member.
std::string deploymentJson(const std::string& extraEntity) {
  return R"({"metadata":{"guid":"d1","created_at":"2018-01-01"},)"
         R"("entity":{"name":"dep","type":"online","model_type":"tf",)"
         R"("runtime_environment":"py",)" +
         extraEntity + "}}";
}

TEST(ShowDeployment, StatusAndFailureRows) {
  using Rows = std::vector<std::pair<std::string, std::string>>;
  const Rows head = {{"DeploymentId", "d1"},
                     {"Name", "dep"},
                     {"Model Type", "tf"},
                     {"Deployment Type", "online"},
                     {"Runtime", "py"}};
  struct Case {
    const char* entity;
    Rows statusRows;
  } cases[] = {
      {R"("status":"ACTIVE","status_details":{"status":"DEPLOY_SUCCESS"})",
       {{"Status", "DEPLOY_SUCCESS"}}},
      {R"("status":"ACTIVE")", {{"Status", "ACTIVE"}}},
      {R"("other":1)", {}},
      {R"("status_details":{"status":"DEPLOY_FAILURE","failure":{"errors":)"
       R"([{"code":"c1","message":"m one"},{"code":"c2","message":"m2"}]}})",
       {{"Status", "DEPLOY_FAILURE"},
        {"error code", "c1"},
        {"error message", "m one"}}},
      {R"("status_details":{"status":"DEPLOY_FAILURE","failure":{"errors":)"
       R"(["{\"code\":\"c3\",\"message\":\"from text\"}"]}})",
       {{"Status", "DEPLOY_FAILURE"},
        {"error code", "c3"},
        {"error message", "from text"}}},
      {R"("status_details":{"status":"X","failure":{"errors":[7]}})",
       {{"Status", "X"}}},
  };
  for (const auto& c : cases) {
    TestContext t;
    t.withCredentials();
    t.acceptToken();
    // The model id "m/1" must reach the path percent-encoded as m%2F1.
    t.http.on("GET",
              "/v3/qorix_instances/inst/published_models/m%2F1/deployments/d1",
              200, deploymentJson(c.entity));
    deployment::showDeployment(t.ctx, "m/1", "d1");
    Rows expected = head;
    expected.insert(expected.end(), c.statusRows.begin(), c.statusRows.end());
    expected.push_back({"Created at", "2018-01-01"});
    EXPECT_EQ(tableRows(t.out.str()), expected) << c.entity;
    EXPECT_NE(t.out.str().find("OK\nShow deployment details successful\n"),
              std::string::npos);
    // Probe, token, then the deployment GET, so index 2 is the deployment request.
    ASSERT_EQ(t.http.requests.size(), 3u);
    EXPECT_EQ(t.http.requests[2].url,
              "https://ml.test/v3/qorix_instances/inst/published_models/m%2F1/"
              "deployments/d1");
  }
}

TEST(ShowDeployment, ScoringEndpointWhenPresent) {
  TestContext t;
  t.withCredentials();
  t.acceptToken();
  t.http.on("GET", "/v3/qorix_instances/inst/published_models/m/deployments/d1",
            200, deploymentJson(R"("scoring_url":"https://s/online")"));
  deployment::showDeployment(t.ctx, "m", "d1");
  auto rows = tableRows(t.out.str());
  ASSERT_GE(rows.size(), 2u);
  // The scoring endpoint row comes second, right after DeploymentId.
  EXPECT_EQ(rows[1], std::make_pair(std::string("Scoring endpoint"),
                                    std::string("https://s/online")));
}

// Each of these failure shapes makes the command stop with no OK line. A non-JSON error string
// prints the decoder's message. An empty or missing error list, an error lacking a string message,
// or status_details with no status print nothing more after the progress line.
TEST(ShowDeployment, UnusableFailuresStopTheCommand) {
  struct Case {
    const char* entity;
    bool decoderMessage;
  } cases[] = {
      {R"("status_details":{"status":"X","failure":{"errors":["not json"]}})",
       true},
      {R"("status_details":{"status":"X","failure":{"errors":[]}})", false},
      {R"("status_details":{"status":"X","failure":{}})", false},
      {R"("status_details":{"status":"X","failure":{"errors":["{\"code\":1}"]}})",
       false},
      {R"("status_details":{"failure":{"errors":[]}})", false},
  };
  for (const auto& c : cases) {
    TestContext t;
    t.withCredentials();
    t.acceptToken();
    t.http.on("GET",
              "/v3/qorix_instances/inst/published_models/m/deployments/d1", 200,
              deploymentJson(c.entity));
    EXPECT_THROW(deployment::showDeployment(t.ctx, "m", "d1"), util::Stop)
        << c.entity;
    std::string out = t.out.str();
    EXPECT_EQ(out.find("OK"), std::string::npos) << c.entity;
    // After the progress line, only the decoder's message, when there is one.
    auto progress = out.find("' ...\n");
    ASSERT_NE(progress, std::string::npos);
    // 6 is the length of "' ...\n", so anything beyond it is the decoder's message.
    EXPECT_EQ(out.size() > progress + 6, c.decoderMessage) << out;
  }
}

// The status column shows status_details.status over status, and "-" when a resource has neither.
TEST(ListDeployments, StatusColumn) {
  TestContext t;
  t.withCredentials();
  t.acceptToken();
  auto item = [](const char* guid, const char* created, const char* extra) {
    return std::string(R"({"metadata":{"guid":")") + guid +
           R"(","created_at":")" + created +
           R"("},"entity":{"name":"n","type":"online",)"
           R"("published_model":{"guid":"m1"})" +
           extra + "}}";
  };
  t.http.on("GET", "/v3/qorix_instances/inst/deployments", 200,
            "{\"resources\":[" + item("a", "3", R"(,"status":"ACTIVE")") + "," +
                item("b", "1", "") + "," +
                item("c", "2",
                     R"(,"status":"ACTIVE","status_details":)"
                     R"({"status":"DEPLOY_SUCCESS"})") +
                "]}");
  deployment::listDeployments(t.ctx);
  std::string out = t.out.str();
  // Searching for "\n" + start means only a line after the first can match. A missing line gives
  // an empty string, which fails the comparison.
  auto lineOf = [&](const std::string& start) {
    auto at = out.find("\n" + start);
    if (at == std::string::npos) return std::string();
    return out.substr(at + 1, out.find('\n', at + 1) - at - 1);
  };
  // Drops leading blanks and collapses each run of blanks to one, so "  a   b  " becomes "a b ",
  // keeping one trailing blank.
  auto squeeze = [](std::string line) {
    std::string out;
    for (char ch : line) {
      if (ch != ' ' || (!out.empty() && out.back() != ' ')) out += ch;
    }
    return out;
  };
  EXPECT_EQ(squeeze(lineOf("1 ")), "1 b m1 online n - 1 ");
  EXPECT_EQ(squeeze(lineOf("2 ")), "2 c m1 online n DEPLOY_SUCCESS 2 ");
  EXPECT_EQ(squeeze(lineOf("3 ")), "3 a m1 online n ACTIVE 3 ");
  EXPECT_NE(out.find("\n3 records found.\nOK\nList all deployments successful"),
            std::string::npos);
  EXPECT_EQ(t.http.requests.back().url,
            "https://ml.test/v3/qorix_instances/inst/deployments");
}

}  // namespace
