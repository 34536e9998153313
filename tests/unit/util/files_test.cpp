// Files written whole or streamed: modes, names, failures, and what an
// interrupting signal or a file-size limit leaves behind.
#include "util/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "plugin/entry.h"
#include "temp_dir.h"
#include "terminal/output_stream.h"
#include "util/interrupt_cleanup.h"
#include "util/streamed_file.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string contentsOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 07777;
  return info.st_mode & 07777;
}

mode_t umaskNow() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Runs `body` in a child process; returns its wait status.
template <typename Body>
int inChild(Body body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(WriteFileAtomically, NewFilesGetTheModeOfTheirAccess) {
  scratch::TempDir dir;
  ASSERT_TRUE(util::writeFileAtomically(dir.file("doc"), "text",
                                        util::FileAccess::Shared));
  ASSERT_TRUE(util::writeFileAtomically(dir.file("keys"), "secret",
                                        util::FileAccess::Private));
  EXPECT_EQ(modeOf(dir.file("doc")), 0666 & ~umaskNow());
  EXPECT_EQ(modeOf(dir.file("keys")), 0600 & ~umaskNow());
  EXPECT_EQ(contentsOf(dir.file("keys")), "secret");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"doc", "keys"}));
}

TEST(WriteFileAtomically, AReplacedFileKeepsItsMode) {
  struct Case {
    mode_t before;
    util::FileAccess access;
    mode_t after;
  } cases[] = {
      {0640, util::FileAccess::Shared, 0640},
      {0755, util::FileAccess::Shared, 0755},
      {0600, util::FileAccess::Shared, 0600},
      {0644, util::FileAccess::Private, 0600},
      {0666, util::FileAccess::Private, 0600},
      {0700, util::FileAccess::Private, 0700},
      {04755, util::FileAccess::Shared, 0755},  // no set-id bits
  };
  for (const auto& c : cases) {
    scratch::TempDir dir;
    std::string path = dir.file("target");
    std::ofstream(path) << "old";
    ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
    ASSERT_TRUE(util::writeFileAtomically(path, "new", c.access));
    EXPECT_EQ(contentsOf(path), "new");
    EXPECT_EQ(modeOf(path), c.after) << std::oct << c.before;
  }
}

TEST(WriteFileAtomically, AnyLegalNameCanBeWritten) {
  scratch::TempDir dir;
  std::string name(255, 'n');
  ASSERT_TRUE(
      util::writeFileAtomically(dir.file(name), "x", util::FileAccess::Shared));
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{name});
  EXPECT_LT(util::kTemporaryName.size(), 32u);
}

TEST(WriteFileAtomically, AFailureLeavesNothingAndSaysWhy) {
  scratch::TempDir dir;
  fs::create_directory(dir.path() / "taken");
  std::ofstream(dir.file("taken/keep")) << "kept";
  std::string error;
  EXPECT_FALSE(util::writeFileAtomically(dir.file("taken"), "x",
                                         util::FileAccess::Shared, &error));
  EXPECT_EQ(error, dir.file("taken") + ": Is a directory");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"taken"});
  EXPECT_EQ(contentsOf(dir.file("taken/keep")), "kept");

  EXPECT_FALSE(util::writeFileAtomically(dir.file("missing/x"), "x",
                                         util::FileAccess::Shared, &error));
  EXPECT_EQ(error, dir.file("missing/x") + ": No such file or directory");
}

TEST(WriteFileAtomically, ASymbolicLinkIsReplacedNotFollowed) {
  scratch::TempDir dir;
  std::ofstream(dir.file("elsewhere")) << "old";
  ASSERT_EQ(::chmod(dir.file("elsewhere").c_str(), 0444), 0);
  fs::create_symlink(dir.path() / "elsewhere", dir.path() / "target");
  ASSERT_TRUE(util::writeFileAtomically(dir.file("target"), "new",
                                        util::FileAccess::Shared));
  EXPECT_FALSE(fs::is_symlink(dir.path() / "target"));
  EXPECT_EQ(contentsOf(dir.file("target")), "new");
  EXPECT_EQ(modeOf(dir.file("target")), 0666 & ~umaskNow());
  EXPECT_EQ(contentsOf(dir.file("elsewhere")), "old");
}

TEST(WriteFileAtomically, PastAFileSizeLimitItFailsWithEFBIG) {
  scratch::TempDir dir;
  std::string path = dir.file("target");
  std::ofstream(path) << "old";
  int status = inChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 10;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::string error;
    bool ok = util::writeFileAtomically(path, std::string(100, 'x'),
                                        util::FileAccess::Shared, &error);
    ::_exit(!ok && error == path + ": File too large" ? 0 : 1);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(contentsOf(path), "old");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"target"});
}

class Interrupted : public ::testing::TestWithParam<int> {};

TEST_P(Interrupted, TheTemporaryFileIsRemovedAndTheSignalEndsTheProcess) {
  int sig = GetParam();
  scratch::TempDir dir;
  std::string path = dir.file("target");
  std::ofstream(path) << "old";
  int status = inChild([&] {
    util::StreamedFile file(dir.path().string());
    file.write("part of the new content");
    if (entries(dir.path()).size() != 2) ::_exit(3);
    ::raise(sig);
    ::_exit(4);
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), sig);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"target"});
  EXPECT_EQ(contentsOf(path), "old");
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP));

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

TEST(StreamedFile, FailedWritesKeepTheirError) {
  util::StreamedFile file("/nonexistent-directory");
  EXPECT_FALSE(file.ready());
  EXPECT_FALSE(file.write("x"));
  EXPECT_EQ(file.error(), ENOENT);
  EXPECT_FALSE(file.commit("/nonexistent-directory/x"));
}

TEST(FdOutputStream, KeepsTheErrorOfAFailedWrite) {
  int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    terminal::FdOutputStream out(fd, true);
    out << "buffered until the flush";
    EXPECT_EQ(out.writeError(), 0);
    out.flush();
    EXPECT_EQ(out.writeError(), ENOSPC);
    EXPECT_TRUE(terminal::outputLost(out));
    out << "more";
    out.flush();
    EXPECT_EQ(out.writeError(), ENOSPC);
  }
  ::close(fd);
}

TEST(FdOutputStream, AReaderThatWentAwayIsNoLoss) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  auto previous = std::signal(SIGPIPE, SIG_IGN);
  {
    terminal::FdOutputStream out(fds[1], false);
    out << "nobody reads this";
    EXPECT_EQ(out.writeError(), EPIPE);
    EXPECT_FALSE(terminal::outputLost(out));
  }
  std::signal(SIGPIPE, previous);
  ::close(fds[1]);
}

// Standard output that fails with a given error at every write.
class FailingOutput : public terminal::OutputStream {
 public:
  explicit FailingOutput(int error) : error_(error) {}
  void write(std::string_view) override {}
  int writeError() const override { return error_; }

 private:
  int error_;
};

TEST(ProcessEntry, LostOutputIsReportedOnceWithStatusOne) {
  struct Case {
    int error;
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {ENOSPC,
       {"SendMetadata"},
       1,
       "error: could not write to standard output: No space left on device\n"},
      {EIO,
       {"models"},
       1,
       "error: could not write to standard output: Input/output error\n"},
      // a reader that went away: as quiet as before
      {EPIPE, {"SendMetadata"}, 0, ""},
      {EPIPE, {"models"}, 0, ""},
  };
  for (const auto& c : cases) {
    testing_support::TestContext t;
    FailingOutput out(c.error);
    plugin::Process process{out,   t.err,  t.env,       false,
                            false, t.http, t.websocket, t.clock};
    EXPECT_EQ(plugin::startWithArgs(c.args, process), c.status) << c.args[0];
    EXPECT_EQ(t.err.str(), c.err);
  }
}

}  // namespace
