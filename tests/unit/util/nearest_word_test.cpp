/*
 * Checks the command-name hint: which typed words get a nearest known word, how the hint sentence
 * reads, and the edit distance beneath it.
 */
#include "util/nearest_word.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using WordViews = std::vector<std::string_view>;

TEST(NearestWord, NamesOnlyCloseWords) {
  const WordViews commands{
      "show", "train", "list", "store", "deploy", "score", "generate-manifest",
      "help"};
  struct Case {
    const char* typed;
    const char* nearest;  // nullptr: no hint
  } cases[] = {
      {"lst", "list"},      {"LIST", "list"},
      {"shwo", "show"},     {"stor", "store"},
      {"deplyo", "deploy"}, {"generate-manfest", "generate-manifest"},
      {"list", nullptr},    {"xyzzy", nullptr},
      {"", nullptr},        {"lsit-all", nullptr},
      {"s", nullptr},
  };
  // An exact match gets no hint and case is ignored; an empty, one-letter or far-off word gets no
  // hint either.
  for (const auto& c : cases) {
    auto nearest = util::nearestWord(c.typed, commands);
    if (c.nearest) {
      ASSERT_TRUE(nearest) << c.typed;
      EXPECT_EQ(*nearest, c.nearest) << c.typed;
    } else {
      EXPECT_FALSE(nearest) << c.typed << " -> " << nearest.value_or("");
    }
  }
  EXPECT_EQ(util::didYouMean("modles", WordViews{"models", "runtimes"}),
            "Did you mean 'models'?");
  EXPECT_EQ(util::didYouMean("zzz", WordViews{"models"}), "");
}

// A swap of neighbouring letters costs one edit, so abc to acb is 1, not 2.
TEST(NearestWord, CountsSwapsAsOneEdit) {
  EXPECT_EQ(util::editDistance("abc", "acb"), 1u);
  EXPECT_EQ(util::editDistance("kitten", "sitting"), 3u);
  EXPECT_EQ(util::editDistance("", "abc"), 3u);
}

}  // namespace
