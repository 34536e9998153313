/*
 * Checks the text helpers: shortest exact formatting of JSON numbers, writing documents with
 * sorted keys and escapes without recursion, percent-encoding of path segments, and reading a
 * recovery failure text as a status.
 */
#include "util/json_text.h"

#include <gtest/gtest.h>

#include <cmath>

#include "plugin/entry.h"
#include "util/percent.h"

namespace {

// Plain decimals are used up to 1e20; from 1e21 upward and below 1e-6 the exponent form is used,
// with an explicit sign and unpadded exponent digits.
TEST(JsonNumber, ShortestExactFormWithGoStyleExponents) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {2.0, "2"},      {1.5, "1.5"},           {1.10, "1.1"},
      {0.1, "0.1"},    {-3.25, "-3.25"},       {1e20, "100000000000000000000"},
      {1e21, "1e+21"}, {1.5e300, "1.5e+300"},  {0.000001, "0.000001"},
      {1e-7, "1e-7"},  {1.25e-10, "1.25e-10"}, {123456789.125, "123456789.125"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(util::formatJsonNumber(c.value), c.text);
  // NaN and infinity have no JSON form, so they are refused rather than written.
  EXPECT_THROW(util::formatJsonNumber(std::nan("")), std::domain_error);
  EXPECT_THROW(util::formatJsonNumber(HUGE_VAL), std::domain_error);
}

TEST(JsonText, EscapesAndKeyOrder) {
  nlohmann::json doc = nlohmann::json::parse(
      R"({"b":1,"a":"<x>&\"q\"\n","B":[true,null,2.5],"é":{"z":{},"y":[]}})");
  EXPECT_EQ(
      util::writeJson(doc),
      R"({"B":[true,null,2.5],"a":"\u003cx\u003e\u0026\"q\"\n","b":1,"é":{"y":[],"z":{}}})");
  std::string s;
  util::appendJsonString(s, std::string("\x01\xff\xe2\x80\xa8", 5));
  EXPECT_EQ(s, R"("\u0001\ufffd\u2028")");
}

TEST(JsonText, WritesDeepDocumentsWithoutRecursion) {
  nlohmann::json doc = nlohmann::json::array();
  nlohmann::json* node = &doc;
  for (int i = 0; i < 100000; ++i) {
    node->push_back(nlohmann::json::array());
    node = &(*node)[0];
  }
  std::string text = util::writeJson(doc);
  // 100000 nested arrays inside the outer one give 100001 pairs of brackets, which is 200002
  // characters.
  EXPECT_EQ(text.size(), 200002u);
}

// Dots are encoded only when the whole identifier is . or .., which a path would otherwise read as
// a dot segment.
TEST(PathSegment, IdentifiersCannotLeaveTheirSegment) {
  struct Case {
    const char* id;
    const char* encoded;
  } cases[] = {
      {"abc-123_x.y~", "abc-123_x.y~"},
      {"a/b", "a%2Fb"},
      {"a?b#c", "a%3Fb%23c"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"a..b", "a..b"},
      {"50%", "50%25"},
      {"a b", "a%20b"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(util::encodePathSegment(c.id), c.encoded);
}

// Only a text that is wholly an integer, with an optional sign, is read as it stands; anything
// else, the empty text included, gives 1.
TEST(Recovery, FailureTextReadAsStatus) {
  EXPECT_EQ(plugin::parseRecoveryStatus("7"), 7);
  EXPECT_EQ(plugin::parseRecoveryStatus("index out of range"), 1);
  EXPECT_EQ(plugin::parseRecoveryStatus(""), 1);
  EXPECT_EQ(plugin::parseRecoveryStatus("7x"), 1);
  EXPECT_EQ(plugin::parseRecoveryStatus("-2"), -2);
}

}  // namespace
