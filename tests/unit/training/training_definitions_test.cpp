// Pieces of the training listings: the definition id of a run, the merge of
// definition pages, the hidden frameworks and the origin check of next pages.
#include "training/training_definitions.h"

#include <gtest/gtest.h>

#include "training/training_runs.h"
#include "util/stop.h"

namespace {

TEST(DefinitionHref, IdAfterTheLastDefinitionsPath) {
  const std::string p = "/v3/ml_assets/training_definitions/";
  struct Case {
    std::string href;
    std::optional<std::string> id;
  } cases[] = {
      {"https://h" + p + "abc-123/versions/a1/content", "abc-123"},
      {"https://h" + p + "abc-123", "abc-123"},
      {"https://h" + p + "a\\b-C9?x", "a\\b-C9"},
      {"https://h" + p + "x/y" + p + "last", "last"},
      {"https://h" + p, ""},
      {"https://h" + p + "_id", ""},
      {"first" + p + "one\nsecond" + p + "two", "one"},
      {"no path here\nx" + p + "two", "two"},
      {"https://h/v3/ml_assets/training_definitions", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(training::definitionIdFromHref(c.href), c.id) << c.href;
  }
}

service::Document definition(const std::string& name,
                             const std::string& created) {
  return {{"entity", {{"name", name}}},
          {"metadata", {{"created_at", created}}}};
}

std::string names(const std::vector<service::Document>& list) {
  std::string out;
  for (const auto& d : list)
    out += d["entity"]["name"].get<std::string>() + " ";
  return out;
}

TEST(DefinitionPages, MergeKeepsEveryDefinitionOnce) {
  std::vector<service::Document> accumulated{
      definition("a1", "1"), definition("a3", "3"), definition("a5", "5")};
  std::vector<service::Document> page{
      definition("b2", "2"), definition("b3", "3"), definition("b9", "9")};
  EXPECT_EQ(names(training::mergeByCreatedAt(accumulated, page)),
            "a1 b2 a3 b3 a5 b9 ");
  // Out-of-order input is not reordered beyond what the walk does.
  std::vector<service::Document> unsorted{definition("u5", "5"),
                                          definition("u1", "1")};
  EXPECT_EQ(
      names(training::mergeByCreatedAt(unsorted, {definition("p3", "3")})),
      "p3 u5 u1 ");
  EXPECT_EQ(names(training::mergeByCreatedAt({}, page)), "b2 b3 b9 ");

  service::Document keyless{{"entity", {{"name", "x"}}}};
  EXPECT_THROW(training::mergeByCreatedAt(accumulated, {keyless}), util::Stop);
}

TEST(DefinitionPages, HiddenFrameworks) {
  for (const char* name : {"MLlib", "mllib", "QORIX", "qOrIx",
                           "MLL\xc4\xb0"
                           "B"}) {
    EXPECT_TRUE(training::isHiddenFramework(name)) << name;
  }
  for (const char* name : {"tensorflow", "mllib ", "qorix2", "", "ml\xfflib"}) {
    EXPECT_FALSE(training::isHiddenFramework(name)) << name;
  }
}

}  // namespace
