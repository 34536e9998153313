// `--output json`: what reaches each stream and the exit status of a whole
// run, and the order of a listing's resources.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_kit/listing_json.h"
#include "fake_platform.h"
#include "plugin/entry.h"
#include "util/stop.h"

namespace {

using testing_support::FakeHttp;
using testing_support::TestContext;

// Two models in the reverse of the table's order, one with its members out
// of byte order, a repeated key and texts the wire form escapes.
constexpr const char* kModels =
    R"({"resources":[{"metadata":{"guid":"m2","created_at":"2020"},)"
    R"("entity":{"name":"x","model_type":"t","name":"a&b","n":1E2}},)"
    R"({"metadata":{"guid":"m1","created_at":"2019"},)"
    R"("entity":{"name":"\u00e9<","model_type":"t","n":-0}}]})";
constexpr const char* kModelOne =
    R"({"entity":{"model_type":"t","n":0,"name":")"
    "\xC3\xA9"
    R"(\u003c"},)"
    R"("metadata":{"created_at":"2019","guid":"m1"}})";
constexpr const char* kModelTwo =
    R"({"entity":{"model_type":"t","n":100,"name":"a\u0026b"},)"
    R"("metadata":{"created_at":"2020","guid":"m2"}})";

constexpr const char* kModel =
    R"({"metadata":{"guid":"m1","url":"https://ml.test/m1","created_at":"2019"},)"
    R"("entity":{"name":"a<b","model_type":"t","size":1.5}})";

TEST(JsonOutput, ARunWritesOneDocumentOnlyWhenItEndsWell) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    FakeHttp::Reply reply;  // of the request after the token
    int status;
    std::string out;
    std::string errStart;
  } cases[] = {
      {"shown",
       {"show", "models", "m1", "-o", "json"},
       {200, kModel},
       0,
       R"({"entity":{"model_type":"t","name":"a\u003cb","size":1.5},)"
       R"("metadata":{"created_at":"2019","guid":"m1","url":"https://ml.test/m1"}})"
       "\n",
       "Fetching the model details with MODEL-ID 'm1' ...\n"},
      // the same refusal ends with 0 in text mode
      {"refused, text",
       {"show", "models", "m1"},
       {404, R"({"errors":[{"code":"x","message":"gone"}]})"},
       0,
       "Fetching the model details with MODEL-ID 'm1' ...\n",
       "FAILED\ngone\n"},
      {"refused",
       {"show", "models", "m1", "--output=json"},
       {404, R"({"errors":[{"code":"x","message":"gone"}]})"},
       1,
       "",
       "Fetching the model details with MODEL-ID 'm1' ...\nFAILED\ngone\n"},
      {"reply not JSON",
       {"show", "models", "m1", "-o", "json"},
       {200, "{"},
       1,
       "",
       "Fetching"},
      {"a member missing",
       {"show", "models", "m1", "-o", "json"},
       {200, R"({"metadata":{}})"},
       1,
       "",
       "Fetching"},
      {"listed",
       {"list", "models", "-o", "json"},
       {200, kModels},
       0,
       std::string("[") + kModelOne + "," + kModelTwo + "]\n",
       "Fetching the list of models ...\n"},
      // read by the whole parse, which the scanner leaves such replies to
      {"listed, a byte-order mark first",
       {"list", "models", "-o", "json"},
       {200, std::string("\xEF\xBB\xBF") + kModels},
       0,
       std::string("[") + kModelOne + "," + kModelTwo + "]\n",
       "Fetching the list of models ..."},
      {"listed, sorted and limited",
       {"list", "models", "--sort", "-created_at", "--limit", "1", "-o",
        "json"},
       {200, kModels},
       0,
       std::string("[") + kModelTwo + "]\n",
       "Fetching the list of models ..."},
      {"listed, a resource without its key",
       {"list", "models", "-o", "json"},
       {200, R"({"resources":[{"metadata":{"guid":"m1"}}]})"},
       1,
       "",
       "Fetching the list of models ..."},
      {"usage", {"show", "-o", "json"}, {}, 1, "", "Incorrect usage.\n"},
      {"unknown format",
       {"show", "models", "m1", "-o", "yaml"},
       {},
       1,
       "",
       "FAILED\nUnknown value 'yaml' for --output: use json or text.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestContext t;
    t.withCredentials();
    t.http.handler = [&](const transport::HttpRequest& request) {
      if (request.url == "https://probe.test")
        return FakeHttp::Reply{200, "ok"};
      if (request.url.ends_with("/v3/identity/token")) {
        return FakeHttp::Reply{200, R"({"token":"tok"})"};
      }
      return c.reply;
    };
    plugin::Process process{t.out, t.err,  t.env,       false,
                            false, t.http, t.websocket, t.clock};
    EXPECT_EQ(plugin::startWithArgs(c.args, process), c.status);
    EXPECT_EQ(t.out.str(), c.out);
    EXPECT_TRUE(t.err.str().starts_with(c.errStart)) << t.err.str();
  }
}

TEST(JsonOutput, ListingKeepsTheTableOrder) {
  using service::Document;
  auto resource = [](const char* id, const char* created) {
    return Document{{"id", id}, {"metadata", {{"created_at", created}}}};
  };
  std::vector<Document> resources{resource("c", "2019"), resource("a", "2018"),
                                  resource("b", "2019")};
  Document sorted = command_kit::sortedByKey(resources, "metadata.created_at");
  std::vector<std::string> ids;
  for (const auto& r : sorted) ids.push_back(r["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "c", "b"}));
  // Without a key, the reply's order.
  EXPECT_EQ(command_kit::sortedByKey(resources, "")[0]["id"], "c");
  // A resource without a text at the key stops the command, as the table.
  resources.push_back(Document{{"id", "d"}});
  EXPECT_THROW(command_kit::sortedByKey(resources, "metadata.created_at"),
               util::Stop);
}

}  // namespace
