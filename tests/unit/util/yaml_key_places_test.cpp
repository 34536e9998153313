// The places of the keys of a YAML or JSON text.
#include "util/yaml_key_places.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Path = std::vector<std::string>;

// Sequence items enter the path as their index, line and column count from 1, and a quoted key is
// placed at its first character inside the quote.
TEST(YamlKeyPlaces, EveryKeyWithItsPathLineAndColumn) {
  auto places =
      util::yamlKeyPlaces("a:\n  b: 1\n  'c d': [x, {e: 2}]\nf:\n  - g: 3\n");
  struct Expected {
    Path path;
    int line, column;
  } expected[] = {
      {{"a"}, 1, 1},        {{"a", "b"}, 2, 3},
      {{"a", "c d"}, 3, 4}, {{"a", "c d", "1", "e"}, 3, 15},
      {{"f"}, 4, 1},        {{"f", "0", "g"}, 5, 5},
  };
  ASSERT_EQ(places.size(), std::size(expected));
  for (std::size_t i = 0; i < places.size(); ++i) {
    EXPECT_EQ(places[i].path, expected[i].path) << i;
    EXPECT_EQ(places[i].line, expected[i].line) << i;
    EXPECT_EQ(places[i].column, expected[i].column) << i;
  }
}

// Quoted JSON keys are found as well; a path is matched from the root, so b alone finds nothing.
TEST(YamlKeyPlaces, JsonAndFinding) {
  auto places = util::yamlKeyPlaces("{\n \"a\": {\"b\": null}\n}");
  auto b = util::findKeyPlace(places, {"a", "b"});
  ASSERT_TRUE(b);
  EXPECT_EQ(b->line, 2);
  EXPECT_FALSE(util::findKeyPlace(places, {"b"}));
}

TEST(YamlKeyPlaces, BrokenTextKeepsTheKeysBeforeTheBreak) {
  auto places = util::yamlKeyPlaces("a: 1\nb: [\n");
  ASSERT_GE(places.size(), 1u);
  EXPECT_EQ(places[0].path, Path{"a"});
  // A NUL in the text yields no places at all, not even for the key before it.
  EXPECT_TRUE(util::yamlKeyPlaces(std::string("a: \0", 4)).empty());
  // A key that is a collection is no place; the walk goes on after it.
  auto complex = util::yamlKeyPlaces("? [x]\n: 1\nz: 2\n");
  ASSERT_EQ(complex.size(), 1u);
  EXPECT_EQ(complex[0].path, Path{"z"});
}

}  // namespace
