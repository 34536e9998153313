/*
 * Checks that a file opened in a missing directory is not ready, and that its later write and
 * commit fail and keep ENOENT.
 */
#include "util/streamed_file.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(StreamedFile, FailedWritesKeepTheirError) {
  util::StreamedFile file("/nonexistent-directory");
  EXPECT_FALSE(file.ready());
  EXPECT_FALSE(file.write("x"));
  EXPECT_EQ(file.error(), ENOENT);
  EXPECT_FALSE(file.commit("/nonexistent-directory/x"));
}

}  // namespace
