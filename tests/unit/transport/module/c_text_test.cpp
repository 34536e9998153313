// Texts copied into the caller's buffer across the module's C interface.
#include "transport/module/c_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string_view>

namespace {

using transport::module::copyText;

TEST(CopyText, CutsToTheBufferAndAlwaysTerminates) {
  const struct {
    std::string_view text;
    std::size_t size;
    const char* expected;
  } cases[] = {
      {"refused", 16, "refused"},
      {"refused", 4, "ref"},
      {"refused", 1, ""},
      // A view of nothing at all: no bytes are copied from it (its data
      // pointer is null, which the sanitized build reports if it is).
      {std::string_view(), 16, ""},
      {"", 16, ""},
  };
  for (const auto& c : cases) {
    char buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    copyText(c.text, buffer, c.size);
    EXPECT_STREQ(buffer, c.expected) << c.text << " into " << c.size;
  }
}

TEST(CopyText, WithoutABufferDoesNothing) {
  copyText("text", nullptr, 16);
  char untouched = 'x';
  copyText("text", &untouched, 0);
  EXPECT_EQ(untouched, 'x');
}

}  // namespace
