/*
 * Tests ContentSource::open, which returns a status and a path from which a body is sent. A
 * regular file is sent from where it is. A pipe or a device is copied into a temporary file under
 * TMPDIR that has no name left in that directory, so nothing remains there afterwards. What cannot
 * be read gives Unreadable, and a temporary file that cannot be created gives CopyFailed.
 * WithTmpdir points TMPDIR at a test directory so that emptiness can be checked. The last test
 * covers how Environment picks the temporary directory.
 */
#include "util/content_source.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "temp_dir.h"
#include "util/env.h"

namespace {

namespace fs = std::filesystem;
using util::ContentSource;

std::string readFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// TMPDIR pointed at a directory of the test's own for its lifetime.
class WithTmpdir {
 public:
  explicit WithTmpdir(const std::string& dir) {
    // If the previous TMPDIR was set but empty, it is restored as unset, because old_ cannot tell
    // the two apart.
    if (const char* old = ::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  ~WithTmpdir() {
    if (old_.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", old_.c_str(), 1);
    }
  }

 private:
  std::string old_;
};

TEST(ContentSource, RegularFileIsSentFromWhereItIs) {
  scratch::TempDir dir;
  std::ofstream(dir.file("a.bin"), std::ios::binary) << std::string("x\0y", 3);
  ContentSource::Status status;
  ContentSource source = ContentSource::open(dir.file("a.bin"), status);
  EXPECT_EQ(status, ContentSource::Status::Ok);
  EXPECT_EQ(source.bodyPath(), dir.file("a.bin"));
  EXPECT_FALSE(source.copied());
}

TEST(ContentSource, WhatCannotBeReadIsUnreadable) {
  scratch::TempDir dir;
  fs::create_directory(dir.path() / "folder");
  std::ofstream(dir.file("file")) << "x";
  fs::create_symlink("loop", dir.path() / "loop");
  // The cases are a missing name, a directory, a symlink pointing at itself, and a path that runs
  // through a regular file.
  for (const char* name : {"missing", "folder", "loop", "file/inside"}) {
    ContentSource::Status status;
    std::string error;
    ContentSource::open(dir.file(name), status, &error);
    EXPECT_EQ(status, ContentSource::Status::Unreadable) << name;
    EXPECT_FALSE(error.empty()) << name;
  }
}

TEST(ContentSource, PipeIsCopiedExactlyAndLeavesNothingBehind) {
  scratch::TempDir dir;
  fs::create_directory(dir.path() / "tmp");
  WithTmpdir tmpdir(dir.file("tmp"));
  std::string data;
  // Multiplying by 7, which is odd, cycles through all 256 byte values, NUL included, so the copy
  // must be byte-exact.
  for (int i = 0; i < 300000; ++i) data += static_cast<char>(i * 7);
  std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO to write blocks until a reader opens it, so the writer runs on its own thread.
  // It is joined only after open has read to the end.
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << data; });
  ContentSource::Status status;
  ContentSource source = ContentSource::open(fifo, status);
  writer.join();
  ASSERT_EQ(status, ContentSource::Status::Ok);
  EXPECT_TRUE(source.copied());
  EXPECT_NE(source.bodyPath(), fifo);
  struct stat info {};
  ASSERT_EQ(::stat(source.bodyPath().c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(readFileText(source.bodyPath()), data);
  // Reached through its descriptor, the copy has no name in TMPDIR.
  EXPECT_TRUE(fs::is_empty(dir.path() / "tmp"));
}

TEST(ContentSource, DevNullIsAnEmptyCopy) {
  scratch::TempDir dir;
  WithTmpdir tmpdir(dir.path());
  ContentSource::Status status;
  std::string path;
  {
    ContentSource source = ContentSource::open("/dev/null", status);
    ASSERT_EQ(status, ContentSource::Status::Ok);
    path = source.bodyPath();
    EXPECT_EQ(readFileText(path), "");
    // The moved-to source keeps the same path. Once both sources are destroyed at the end of the
    // block, the directory must be empty.
    ContentSource moved = std::move(source);
    EXPECT_EQ(moved.bodyPath(), path);
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(ContentSource, AMissingTemporaryDirectoryIsACopyFailure) {
  scratch::TempDir dir;
  WithTmpdir tmpdir(dir.file("absent"));
  ContentSource::Status status;
  std::string error;
  ContentSource::open("/dev/null", status, &error);
  EXPECT_EQ(status, ContentSource::Status::CopyFailed);
  EXPECT_EQ(error, "cannot create a temporary file in '" + dir.file("absent") +
                       "': No such file or directory");
}

TEST(TemporaryDirectory, TmpdirWhenAbsoluteElseTmp) {
  struct Case {
    const char* tmpdir;
    const char* directory;
  } cases[] = {{nullptr, "/tmp"},
               {"", "/tmp"},
               {"/var/scratch", "/var/scratch"},
               {"relative/dir", "/tmp"},
               {"~/tmp", "/tmp"}};
  for (const auto& c : cases) {
    util::MapEnvironment env;
    if (c.tmpdir) env.set("TMPDIR", c.tmpdir);
    EXPECT_EQ(env.temporaryDirectory(), c.directory)
        << (c.tmpdir ? c.tmpdir : "(unset)");
  }
}

}  // namespace
