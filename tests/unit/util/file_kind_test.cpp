// Archives and texts told apart by their first bytes.
#include "util/file_kind.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// A 512-byte block with a file name at the start and "ustar" at offset 257 stands in for a tar
// header. The NULs stay in place because the literals use the s suffix.
TEST(FileKind, ArchivesByTheirMagic) {
  std::string tar(512, '\0');
  tar.replace(0, 9, "train.py\0"s);
  tar.replace(257, 6, "ustar\0"s);
  struct Case {
    std::string head;
    std::string kind;  // empty: no archive
  } cases[] = {
      {"PK\x03\x04\x14\x00"s, "a zip archive"},
      {"PK\x05\x06\x00\x00"s, "a zip archive"},
      {"\x1f\x8b\x08\x00"s, "a gzip archive"},
      {tar, "a tar archive"},
      {"\xfd"
       "7zXZ\0"s,
       "an xz archive"},
      {"model_definition:\n  name: x\n", ""},
      {"PK", ""},  // too short
      {"", ""},
  };
  // A case passes when archiveKind's name equals the expected text, or when both are empty.
  for (const auto& c : cases) {
    auto kind = util::archiveKind(c.head);
    EXPECT_EQ(kind ? std::string(*kind) : "", c.kind) << c.head;
  }
}

// Carriage returns, tabs and the second string's non-ASCII bytes still count as text. Empty input,
// a NUL byte, the archive head and a trailing byte 0x7f do not.
TEST(FileKind, TextIsWhatAPersonWrites) {
  EXPECT_TRUE(util::looksLikeText("a: 1\r\n\tb: 2\n"));
  EXPECT_TRUE(util::looksLikeText("\xef\xbb\xbf{\"a\": \"\xc3\xa9\"}"));
  EXPECT_FALSE(util::looksLikeText(""));
  EXPECT_FALSE(util::looksLikeText("a\0b"s));
  EXPECT_FALSE(util::looksLikeText("PK\x03\x04"));
  EXPECT_FALSE(util::looksLikeText("a\x7f"));
}

// readFileHead gives nothing for a missing path, a device or a directory.
TEST(FileKind, HeadOnlyOfRegularFiles) {
  EXPECT_FALSE(util::readFileHead("/no/such/file"));
  EXPECT_FALSE(util::readFileHead("/dev/null"));  // a device, not read
  EXPECT_FALSE(util::readFileHead("/"));
}

}  // namespace
