// What an interrupting signal leaves behind of a file being written.
#include "util/interrupt_cleanup.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "util/file_checks.h"
#include "util/streamed_file.h"

namespace {

using file_checks::contentsOf;
using file_checks::entries;
using file_checks::inChild;

// Runs the same test once for each signal in the instantiation below.
class Interrupted : public ::testing::TestWithParam<int> {};

TEST_P(Interrupted, TheTemporaryFileIsRemovedAndTheSignalEndsTheProcess) {
  int sig = GetParam();
  scratch::TempDir dir;
  std::string path = dir.file("target");
  std::ofstream(path) << "old";
  // The child exits with 3 or 4 only when a step goes wrong, so an exit status instead of a signal
  // shows which step it was.
  int status = inChild([&] {
    util::StreamedFile file(dir.path().string());
    file.write("part of the new content");
    // Two entries, the old target and the temporary file being written, show that the write is
    // under way before the signal.
    if (entries(dir.path()).size() != 2) ::_exit(3);
    ::raise(sig);
    ::_exit(4);
  });
  // The signal must have ended the child; reaching _exit(4) would mean the process outlived it.
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), sig);
  // Only the untouched target remains, so the temporary file was removed and the old content left
  // as it was.
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"target"});
  EXPECT_EQ(contentsOf(path), "old");
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP));

// A signal that is ignored before the file exists stays ignored afterwards: the child lives past
// raise, discards the file itself and exits with 7.
TEST(InterruptCleanup, AnIgnoredSignalStaysIgnored) {
  scratch::TempDir dir;
  int status = inChild([&] {
    std::signal(SIGHUP, SIG_IGN);
    util::StreamedFile file(dir.path().string());
    ::raise(SIGHUP);
    file.discard();
    ::_exit(7);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_TRUE(entries(dir.path()).empty());
}

// Once commit has moved the content to the target, a later signal still ends the process but
// leaves the target in place.
TEST(InterruptCleanup, ACommittedFileIsNoLongerRemoved) {
  scratch::TempDir dir;
  std::string path = dir.file("target");
  int status = inChild([&] {
    util::StreamedFile file(dir.path().string());
    file.write("complete");
    if (!file.commit(path)) ::_exit(3);
    ::raise(SIGTERM);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(contentsOf(path), "complete");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"target"});
}

TEST(InterruptCleanup, ASignalArrivingWhileBlockedIsHandledAfter) {
  scratch::TempDir dir;
  int status = inChild([&] {
    util::StreamedFile file(dir.path().string());
    {
      // While the block is held, the SIGINT stays pending, so the temporary file is still the one
      // entry; leaving the scope delivers it, which removes the file and ends the child before
      // _exit(4).
      util::InterruptBlock block;
      ::kill(::getpid(), SIGINT);
      if (entries(dir.path()).size() != 1) ::_exit(3);
    }
    ::_exit(4);
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_TRUE(entries(dir.path()).empty());
}

}  // namespace
