/*
 * Checks util::readSwitch: on/off words and digits in any letter case give true or false, the
 * empty string counts as off, and anything else, including a leading space or trailing
 * punctuation, gives no value.
 */
#include "util/env.h"

#include <gtest/gtest.h>

namespace {

TEST(ReadSwitch, OnOffOrNeither) {
  struct Case {
    const char* value;
    std::optional<bool> on;
  } cases[] = {
      {"1", true},      {"true", true}, {"TRUE", true}, {"Yes", true},
      {"on", true},     {"ON", true},   {"0", false},   {"false", false},
      {"False", false}, {"no", false},  {"OFF", false}, {"", false},
      {"maybe", {}},    {"2", {}},      {" 1", {}},     {"yes!", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(util::readSwitch(c.value), c.on) << c.value;
  }
}

}  // namespace
