#include "completion/model_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(ModelList, Decodes) {
  struct Case {
    const char* body;
    std::vector<std::string> ids;
  } cases[] = {
      {R"({"models":[{"model_id":"m1"},{"model_id":"m2"}]})", {"m1", "m2"}},
      {R"({"models":[{"name":"no id"},null,{"model_id":null}]})", {"", "", ""}},
      {R"({"models":[]})", {}},
      {R"({})", {}},
      {R"(null)", {}},
      {R"({"models":null,"other":[1,{"x":true}]})", {}},
      {R"({"models":[{"model_id":"m","framework":{"name":"tf","version":"1"},
           "data_stores":[{"data_store_id":"d","type":"s3",
                           "connection":{"k":"v","n":null}}],
           "metrics":[{"type":"t","timestamp":"s","iteration":-2147483648,
                       "Values":{"acc":0.9}}],
           "training":{"command":"x","anything":[1]},"extra":1}]} )",
       {"m"}},
  };
  for (const auto& c : cases) {
    auto list = completion::decodeModelList(c.body);
    ASSERT_TRUE(list) << c.body;
    std::vector<std::string> ids;
    for (const auto& model : list->models) ids.push_back(model.modelId);
    EXPECT_EQ(ids, c.ids) << c.body;
  }
}

TEST(ModelList, Refuses) {
  const char* cases[] = {
      "",
      "not json",
      R"({"models":[]} trailing)",
      "[]",
      R"({"models":{}})",
      R"({"models":[1]})",
      R"({"models":[{"model_id":5}]})",
      R"({"models":[{"name":true}]})",
      R"({"models":[{"framework":"tf"}]})",
      R"({"models":[{"framework":{"version":1.5}}]})",
      R"({"models":[{"data_stores":{}}]})",
      R"({"models":[{"data_stores":[{"connection":{"k":1}}]}]})",
      R"({"models":[{"metrics":[{"iteration":2147483648}]}]})",
      R"({"models":[{"metrics":[{"iteration":1.0}]}]})",
      R"({"models":[{"metrics":[{"Values":[]}]}]})",
      R"({"models":[{"training":"x"}]})",
      "{\"models\":[{\"model_id\":\"\xff\"}]}",
  };
  for (const char* body : cases) {
    EXPECT_FALSE(completion::decodeModelList(body)) << body;
  }
}

TEST(ModelList, NestingIsCapped) {
  auto nested = [](int depth) {
    return R"({"models":[],"x":)" + std::string(depth - 1, '[') +
           std::string(depth - 1, ']') + "}";
  };
  EXPECT_TRUE(completion::decodeModelList(nested(completion::kMaxJsonDepth)));
  EXPECT_FALSE(
      completion::decodeModelList(nested(completion::kMaxJsonDepth + 1)));
  // Far deeper than a recursive reader's stack would take.
  EXPECT_FALSE(completion::decodeModelList(std::string(1000000, '[')));
  EXPECT_FALSE(completion::decodeModelList(R"({"models":[{"training":)" +
                                           std::string(100000, '{') + "}"));
}

TEST(ModelList, ServiceError) {
  auto error = completion::decodeServiceError(
      R"({"code":401,"description":"bad login","error":"Unauthorized"})");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, 401);
  EXPECT_EQ(error->description, "bad login");
  EXPECT_EQ(error->error, "Unauthorized");
  EXPECT_FALSE(completion::decodeServiceError(R"({"code":"401"})"));
}

}  // namespace
