/*
 * Tests storing a training run as a model and uploading model content against a scripted fake
 * service. scriptService answers the probe and token requests itself and gives the other requests
 * the queued replies in order. serviceRequests filters those two kinds out again, so counts and
 * indexes refer only to the service calls made by the code under test. Each case checks which
 * calls were sent, what their bodies held, and what was written to standard output and standard
 * error.
 */
#include "repository/model_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "fake_platform.h"
#include "service/documents.h"
#include "temp_dir.h"
#include "util/stop.h"

namespace {

using testing_support::FakeHttp;
using testing_support::TestContext;

// Answers the probe and token requests itself; the others from `replies`.
void scriptService(TestContext& t, std::deque<FakeHttp::Reply> replies) {
  t.withCredentials();
  // The handler holds t by reference, so t must outlive it. It holds its own copy of replies,
  // which the mutable lambda uses up at one reply per call.
  t.http.handler =
      [&t,
       replies](const transport::HttpRequest& r) mutable -> FakeHttp::Reply {
    if (r.url == "https://probe.test") return {200, "ok"};
    if (r.url.ends_with("/v3/identity/token"))
      return {200, R"({"token":"tok"})"};
    // Once the queue is empty, every further service request gets this fallback reply with status
    // 0.
    if (replies.empty()) return {0, "", true};
    auto next = replies.front();
    replies.pop_front();
    return next;
  };
}

std::vector<const transport::HttpRequest*> serviceRequests(
    const TestContext& t) {
  std::vector<const transport::HttpRequest*> out;
  for (const auto& r : t.http.requests) {
    if (r.url != "https://probe.test" &&
        !r.url.ends_with("/v3/identity/token")) {
      out.push_back(&r);
    }
  }
  return out;
}

// Each case builds a run document from a model definition and a results reference. The stored body
// takes its bucket from "location" when that is an object, and otherwise from "target". It uses
// the run name as both the source path and the model name. A run with neither container, or with a
// framework that is not an object, stops the command.
TEST(StoreFromRun, BuildsTheContentLocationFromTheRun) {
  const std::string connection =
      R"("connection":{"endpoint_url":"e"},"type":"s3")";
  struct Case {
    const char* what;
    std::string reference;
    std::string definition;
    std::string expected;  // the store body, or "" when the command stops
  } cases[] = {
      {"location wins",
       "{" + connection +
           R"(,"location":{"bucket":"L"},"target":{"bucket":"T"}})",
       R"({"name":"n","framework":{"name":"tf"}})",
       R"({"content_location":{"connection":{"endpoint_url":"e"},"source":{"bucket":"L","path":"r/1"},"type":"s3"},"description":"saved from CLI","framework":{"name":"tf"},"name":"r/1"})"},
      {"target when location is not an object",
       "{" + connection + R"(,"location":"x","target":{"bucket":"T"}})",
       R"({"name":"n"})",
       R"({"content_location":{"connection":{"endpoint_url":"e"},"source":{"bucket":"T","path":"r/1"},"type":"s3"},"description":"saved from CLI","name":"r/1"})"},
      {"neither container", "{" + connection + "}", R"({"name":"n"})", ""},
      {"framework of another kind",
       "{" + connection + R"(,"target":{"bucket":"T"}})",
       R"({"framework":"tf"})", ""},
  };
  for (const auto& c : cases) {
    TestContext t;
    std::string run = R"({"entity":{"model_definition":)" + c.definition +
                      R"(,"training_results_reference":)" + c.reference + "}}";
    scriptService(t, {{200, run}, {202, R"({"metadata":{"guid":"m9"}})"}});
    if (c.expected.empty()) {
      // The refused runs stop right after the run is read, so the queued store reply is never
      // used.
      EXPECT_THROW(repository::storeTrainingRun(t.ctx, "r/1"), util::Stop)
          << c.what;
      EXPECT_EQ(serviceRequests(t).size(), 1u) << c.what;
      continue;
    }
    repository::storeTrainingRun(t.ctx, "r/1");
    auto sent = serviceRequests(t);
    ASSERT_EQ(sent.size(), 2u) << c.what;
    // The slash in the run name is percent-encoded as %2F in the run's URL, while the store goes
    // to the fixed models collection.
    EXPECT_EQ(sent[0]->url, "https://ml.test/v3/models/r%2F1");
    EXPECT_EQ(sent[1]->url, "https://ml.test/v3/ml_assets/models");
    // Compared byte for byte, so the compact form and the key order of the expected bodies are
    // part of the check.
    EXPECT_EQ(sent[1]->body, c.expected) << c.what;
    EXPECT_EQ(t.out.str(),
              "Starting to store the training-run 'r/1' ...\nOK\n"
              "Model store successful. Model-ID is 'm9'.\n");
  }
}

TEST(StoreFromRun, DocumentThatIsNotAnObjectStopsBeforeAnyRequest) {
  TestContext t;
  scriptService(t, {});
  scratch::TempDir dir;
  std::ofstream(dir.file("model.json")) << "[1]";
  EXPECT_THROW(
      repository::storeTrainingRun(t.ctx, "r1", dir.file("model.json")),
      util::Stop);
  // requests is not filtered here, so this shows that not even the probe or token request is made
  // when the local document is not an object.
  EXPECT_TRUE(t.http.requests.empty());
}

TEST(ModelUpload, CleanUpWithoutAReplyNamesTheRecordLeftBehind) {
  TestContext t;
  // Three steps follow from this queue: the upload succeeds with "{}", the single status query
  // reports state "failed", and the clean-up DELETE finds the queue empty and gets the fallback
  // reply.
  scriptService(
      t,
      {{200, "{}"},
       {200,
        R"({"entity":{"model_version":{"content_status":{"state":"failed"}}}})"}});
  repository::uploadModelContent(t.ctx, "content.bin",
                                 {"m1", "v1", "Bearer old"});
  auto sent = serviceRequests(t);
  ASSERT_EQ(sent.size(), 3u);  // the upload, one status query, the clean-up
  EXPECT_EQ(sent[0]->method, "PUT");
  EXPECT_EQ(sent[0]->url,
            "https://ml.test/v3/ml_assets/models/m1/versions/v1/content");
  // The upload names the content file in bodyFile instead of carrying its bytes in the body.
  EXPECT_EQ(sent[0]->bodyFile, std::optional<std::string>("content.bin"));
  EXPECT_EQ(sent[2]->method, "DELETE");
  EXPECT_EQ(sent[2]->url,
            "https://ml.test/v3/qorix_instances/inst/published_models/m1");
  // The failed save is reported first. The model left behind is then named with the command that
  // deletes it, and standard output stays empty.
  EXPECT_EQ(t.err.str(),
            "FAILED\nSave model failed. Try again later.\n\n"
            "The model 'm1' could not be removed. Delete it with 'nb ml delete "
            "models m1'.\n");
  EXPECT_EQ(t.out.str(), "");
}

}  // namespace
