// The file walk of train's completion.
#include "completion/train_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "completion/candidates.h"
#include "fake_platform.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TestContext;

// Runs `body` in a child process inside `dir`, without root's privilege to
// read what it is denied; returns what the child wrote.
std::string inChild(const fs::path& dir,
                    const std::function<std::string()>& body) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    bool ok = ::chdir(dir.c_str()) == 0;
    if (ok && ::geteuid() == 0) {
      ok = ::setgid(65534) == 0 && ::setuid(65534) == 0;
    }
    std::string text = ok ? body() : "child set-up failed";
    ssize_t written = ::write(pipeFds[1], text.data(), text.size());
    ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  ::close(pipeFds[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return text;
}

class TrainTree : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::permissions(root_, fs::perms(0755));
    for (const char* dir : {"m", "x.yml", "B", "locked", "noexec"}) {
      fs::create_directory(root_ / dir);
    }
    for (const char* file :
         {"a.yml", "a-b.yml", "b.yaml", "c.json", "gzip", "m.yml",
          "m/model.zip", "m/t.yml", "B/z.yml", "locked/inside.yml",
          "locked/inside.zip", "noexec/hidden.yml"}) {
      std::ofstream(root_ / file) << "x";
    }
    fs::create_directory_symlink(".", root_ / "loop.yml");
    fs::create_directory_symlink("m", root_ / "m-link.zip");
    fs::permissions(root_ / "locked", fs::perms::none);
    fs::permissions(root_ / "noexec", fs::perms(0644));
  }
  // Opens the closed directories again, so that the scratch directory can
  // be removed.
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(root_ / "locked", fs::perms(0755), ignored);
    fs::permissions(root_ / "noexec", fs::perms(0755), ignored);
  }

  std::string complete(std::vector<std::string> words) {
    return inChild(root_, [&] {
      TestContext t;
      command_kit::CommandArgs args;
      args.words = words;
      completion::completeTrain(t.ctx, args);
      return t.out.str() + t.err.str();
    });
  }

  scratch::TempDir scratch_;
  const fs::path root_ = scratch_.path();
};

TEST_F(TrainTree, ManifestsForTheFirstArgument) {
  EXPECT_EQ(complete({}),
            "B/z.yml\n"
            "a-b.yml\n"
            "a.yml\n"
            "b.yaml\n"
            "loop.yml\n"  // a link, never followed
            "m/t.yml\n"   // the directory's entries before its next sibling
            "m.yml\n");
}

TEST_F(TrainTree, ArchivesAndDirectoriesForTheSecond) {
  EXPECT_EQ(complete({"model.zip"}),
            ".\n"
            "B\n"
            "gzip\n"
            "m\n"
            "m/model.zip\n"
            "m-link.zip\n"
            "noexec\n"  // listed, but its entries cannot be looked at
            "x.yml\n");
}

TEST_F(TrainTree, NothingForTheThird) {
  EXPECT_EQ(complete({"a.yml", "m/model.zip"}), "");
}

TEST(DirectoryWalk, Filters) {
  struct Case {
    const char* path;
    bool isDir, manifest, archive;
  } cases[] = {
      {"a.yml", false, true, false},  {"d/a.yaml", false, true, false},
      {"x.yml", true, false, true},   {".", true, false, true},
      {"gzip", false, false, true},   {"m.zip", false, false, true},
      {"a.YML", false, false, false}, {"a.yml.bak", false, false, false},
      {"zi", false, false, false},    {"yml", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(completion::isManifestCandidate(c.path, c.isDir), c.manifest)
        << c.path;
    EXPECT_EQ(completion::isArchiveCandidate(c.path, c.isDir), c.archive)
        << c.path;
  }
}

}  // namespace
