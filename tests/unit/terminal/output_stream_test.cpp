/*
 * Checks that FdOutputStream keeps the errno of a failed write, and that outputLost tells a full
 * device apart from a reader that closed its end of a pipe.
 */
#include "terminal/output_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

TEST(FdOutputStream, KeepsTheErrorOfAFailedWrite) {
  int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    terminal::FdOutputStream out(fd, true);
    out << "buffered until the flush";
    // With true as the second argument, the text waits for flush, so no error has been seen yet.
    EXPECT_EQ(out.writeError(), 0);
    out.flush();
    EXPECT_EQ(out.writeError(), ENOSPC);
    EXPECT_TRUE(terminal::outputLost(out));
    out << "more";
    out.flush();
    // A later failing write and flush leave the first error in place.
    EXPECT_EQ(out.writeError(), ENOSPC);
  }
  ::close(fd);
}

TEST(FdOutputStream, AReaderThatWentAwayIsNoLoss) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  // SIGPIPE is ignored so that the write returns EPIPE instead of ending the process; the old
  // handler is restored afterwards.
  auto previous = std::signal(SIGPIPE, SIG_IGN);
  {
    terminal::FdOutputStream out(fds[1], false);
    out << "nobody reads this";
    // With false, the error appears right after the write, with no flush needed.
    EXPECT_EQ(out.writeError(), EPIPE);
    EXPECT_FALSE(terminal::outputLost(out));
  }
  std::signal(SIGPIPE, previous);
  ::close(fds[1]);
}

}  // namespace
