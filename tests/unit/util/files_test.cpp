// Files written whole: modes, names, failures, and what a file-size limit
// leaves behind; the backup kept of a file about to be replaced.
#include "util/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "util/file_checks.h"

namespace {

namespace fs = std::filesystem;
using file_checks::contentsOf;
using file_checks::entries;
using file_checks::inChild;

// Returns 07777 when stat fails. No case expects that value, so a missing file fails the
// comparison.
mode_t modeOf(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 07777;
  return info.st_mode & 07777;
}

// The umask can only be read by setting it, so it is set to 0 and restored straight away.
mode_t umaskNow() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Shared creates files with 0666 and Private with 0600, each minus the umask; under umask 022,
// "doc" becomes 0644. Only the two names remain, so no temporary file is left.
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

// A replaced file keeps its mode. Private clears the group and other bits, so 0644 becomes 0600
// while 0700 stays. Set-id bits are dropped, so 04755 becomes 0755.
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

// A 255-byte name, the usual limit for a file name, can still be written. The temporary file's
// name therefore cannot be the target's name plus a suffix, and kTemporaryName is held under 32
// bytes.
TEST(WriteFileAtomically, AnyLegalNameCanBeWritten) {
  scratch::TempDir dir;
  std::string name(255, 'n');
  ASSERT_TRUE(
      util::writeFileAtomically(dir.file(name), "x", util::FileAccess::Shared));
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{name});
  EXPECT_LT(util::kTemporaryName.size(), 32u);
}

// Writing over a directory fails with the path and the strerror text. The directory and its
// contents are left as they were, with no temporary file beside them. A missing parent directory
// fails the same way with ENOENT.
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

// The link itself is replaced by a regular file with the default Shared mode, not the 0444 of the
// link's target. The target keeps its old text.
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

// The file-size limit and the ignored SIGXFSZ apply to the whole process, so they are set in a
// forked child. With the signal ignored, a write past 10 bytes fails with EFBIG instead of killing
// the child. The exit code carries the result back to the parent.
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

std::string backupText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// When there is no file, or the file still holds the sample, nothing is kept and the result equals
// an empty string. Each edit is then kept under the next free name: "batch.yml~" first, then
// ".~1~" and ".~2~".
TEST(Backup, KeepsAnEditedFileUnderTheNextFreeName) {
  scratch::TempDir dir;
  const std::string path = dir.path() / "batch.yml";
  // No file: nothing to keep.
  EXPECT_EQ(util::keepBackup(path, "sample"), std::string());
  std::ofstream(path) << "sample";
  EXPECT_EQ(util::keepBackup(path, "sample"), std::string());
  const char* expected[] = {"batch.yml~", "batch.yml.~1~", "batch.yml.~2~"};
  for (const char* name : expected) {
    std::ofstream(path) << "edited " << name;
    auto kept = util::keepBackup(path, "sample");
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, (dir.path() / name).string());
    EXPECT_EQ(backupText(*kept), std::string("edited ") + name);
  }
}

// notARegularFile names what a path is, following symlinks and saying so in the text.
// readRegularFile refuses such a path before opening it, clears out, and puts the path in front of
// the same text. A missing file gives no refusal text and reads as Missing.
TEST(ReadRegularFile, RefusesWhatIsNotARegularFileWithoutOpeningIt) {
  scratch::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/null", dir.file("null").c_str()), 0);
  ASSERT_EQ(::symlink("fifo", dir.file("to-fifo").c_str()), 0);
  ::mkdir(dir.file("folder").c_str(), 0700);
  const struct {
    const char* name;
    const char* refusal;
  } cases[] = {
      {"fifo", "Is a named pipe, not a regular file"},
      {"null", "Is a symbolic link to a character device, not a regular file"},
      {"to-fifo", "Is a symbolic link to a named pipe, not a regular file"},
      {"folder", "Is a directory"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file(c.name);
    EXPECT_EQ(util::notARegularFile(path), c.refusal) << c.name;
    // A FIFO opened for reading would wait here for a writer.
    std::string out = "stale", error;
    EXPECT_EQ(util::readRegularFile(path, out, &error),
              util::ReadStatus::Failed);
    EXPECT_EQ(error, path + ": " + c.refusal);
    // On a refusal, out is cleared rather than left at "stale".
    EXPECT_EQ(out, "");
  }
  std::ofstream(dir.file("plain")) << "text";
  ASSERT_EQ(::symlink("plain", dir.file("to-plain").c_str()), 0);
  for (const char* name : {"plain", "to-plain"}) {
    std::string out;
    EXPECT_EQ(util::notARegularFile(dir.file(name)), "");
    EXPECT_EQ(util::readRegularFile(dir.file(name), out), util::ReadStatus::Ok);
    EXPECT_EQ(out, "text");
  }
  std::string out;
  EXPECT_EQ(util::notARegularFile(dir.file("none")), "");
  EXPECT_EQ(util::readRegularFile(dir.file("none"), out),
            util::ReadStatus::Missing);
}

// Creating a new file keeps nothing and reports no error. Replacing an edited file moves the old
// text to "batch.yml~" and writes the sample in its place.
TEST(ReplaceKeepingBackup, KeepsTheEditedFileOnceTheNewOneIsWritten) {
  scratch::TempDir dir;
  const std::string path = dir.file("batch.yml");
  util::KeptBackup kept;
  ASSERT_TRUE(util::replaceKeepingBackup(path, "sample",
                                         util::FileAccess::Shared, kept));
  // A new file: nothing to keep, and no failure to tell.
  EXPECT_EQ(kept.name, "");
  EXPECT_EQ(kept.error, "");
  std::ofstream(path) << "edited";
  ASSERT_TRUE(util::replaceKeepingBackup(path, "sample",
                                         util::FileAccess::Shared, kept));
  EXPECT_EQ(kept.name, path + "~");
  EXPECT_EQ(contentsOf(path), "sample");
  EXPECT_EQ(contentsOf(path + "~"), "edited");
}

TEST(ReplaceKeepingBackup, AFailedWriteLeavesTheFileAndNoBackup) {
  scratch::TempDir dir;
  const std::string path = dir.file("batch.yml");
  std::ofstream(path) << "edited";
  int status = inChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // The backup is made only after the new file has been written, so a failed write must leave
    // kept.name empty and no backup file in the directory.
    limit.rlim_cur = 10;  // room for a copy of "edited", not for the sample
    ::setrlimit(RLIMIT_FSIZE, &limit);
    util::KeptBackup kept;
    std::string error;
    bool ok = util::replaceKeepingBackup(
        path, std::string(100, 'x'), util::FileAccess::Shared, kept, &error);
    ::_exit(!ok && error == path + ": File too large" && kept.name.empty() ? 0
                                                                           : 1);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(contentsOf(path), "edited");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"batch.yml"});
}

// Asking to back up a directory fails, giving the path followed by "Is a directory".
TEST(Backup, ReportsAFileThatCannotBeRead) {
  scratch::TempDir dir;
  std::string error;
  EXPECT_FALSE(util::keepBackup(dir.path().string(), "sample", &error));
  EXPECT_EQ(error, dir.path().string() + ": Is a directory");
}

}  // namespace
