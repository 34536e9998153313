/*
 * Checks that file-name parts are tested before use, and that downloadToTemporary streams a reply
 * into a temporary file in a given directory. The fixture resumes a session on the fake platform
 * for each test. It then lists the directory, so each test can see whether the temporary file was
 * renamed, removed or never created. A Received download must be committed to move its file over a
 * target. One that is dropped, refused or interrupted leaves the directory as it was.
 */
#include "repository/download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fake_platform.h"
#include "temp_dir.h"
#include "util/stop.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TestContext;

// The cases show that ".." is refused only as a whole component, alone or before a slash, while
// "x..y", "1..2" and "..." pass. Either slash, NUL, control bytes and bytes that are not valid
// UTF-8 are refused, and the empty name is accepted.
TEST(SafeFileNamePart, RefusesWhatCouldLeaveTheDirectory) {
  struct Case {
    std::string name;
    bool safe;
  } cases[] = {
      {"mylib", true},
      {"runtime-python-3.5", true},
      {"", true},
      {"a.b", true},
      {"..", false},
      {"../x", false},
      {"a/b", false},
      {"a\\b", false},
      {"x..y", true},
      {"1..2", true},
      {"...", true},
      {std::string("a\0b", 3), false},
      {"tab\there", false},
      {"esc\x1b[31m", false},
      {"del\x7f", false},
      {"caf\xc3\xa9", true},
      {"nel\xc2\x85", false},
      {"csi\xc2\x9b", false},
      {"rlo\xe2\x80\xae", false},
      {"lre\xe2\x80\xaa", false},
      {"lri\xe2\x81\xa6", false},
      {"pdi\xe2\x81\xa9", false},
      {"lrm\xe2\x80\x8e", true},
      {"nbsp\xc2\xa0", true},
      {"wide\xe5\xa4\xb1", true},
      {"bad\xff", false},
      {"lone\x9b", false},
      {"overlong\xc0\xaf", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(repository::isSafeFileNamePart(c.name), c.safe) << c.name;
  }
}

class DownloadTest : public ::testing::Test {
 protected:
  // Credentials are set before every test, so fetch() can resume a session without a token
  // exchange failing first.
  void SetUp() override { t.withCredentials(); }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      names.push_back(entry.path().filename().string());
    }
    // Sorted, so comparisons with expected lists do not depend on the order in which the directory
    // is read.
    std::sort(names.begin(), names.end());
    return names;
  }
  repository::Download fetch() {
    service::Request request;
    request.path = "/v3/x/content";
    auto session = service::Session::resume(t.ctx, "tok");
    // Every download goes into the scratch directory, so its temporary file shows up in entries()
    // while the Download is alive.
    return repository::downloadToTemporary(session, request, dir.string());
  }

  TestContext t;
  scratch::TempDir scratch;
  // Can be initialised from scratch only because scratch is declared above it and so is
  // constructed first.
  const fs::path dir = scratch.path();
};

TEST_F(DownloadTest, ReceivedContentIsRenamedOverTheTarget) {
  std::ofstream(dir / "target") << "old";
  // The body has a NUL in the middle (9 bytes), so the check below shows the content is written
  // byte for byte and not cut at the first zero.
  t.http.on("GET", "/v3/x/content", 200, std::string("new\0bytes", 9));
  auto download = fetch();
  ASSERT_EQ(download.outcome, repository::DownloadOutcome::Received);
  ASSERT_TRUE(download.file->commit((dir / "target").string()));
  std::ifstream in(dir / "target", std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, std::string("new\0bytes", 9));
  // Only the target remains, so commit renamed the temporary file rather than leaving a copy.
  EXPECT_EQ(entries(), std::vector<std::string>{"target"});
  struct stat info {};
  ASSERT_EQ(::stat((dir / "target").c_str(), &info), 0);
  // The umask can only be read by setting it, so it is set to 0 and restored at once. With a mask
  // of 022 the expected mode is 0666 & ~022 = 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST_F(DownloadTest, UncommittedDownloadLeavesNothingBehind) {
  t.http.on("GET", "/v3/x/content", 200, "content");
  {
    auto download = fetch();
    ASSERT_EQ(download.outcome, repository::DownloadOutcome::Received);
    EXPECT_EQ(entries().size(), 1u);  // the temporary file
  }
  // Leaving the scope destroys the uncommitted Download, which must remove its temporary file.
  EXPECT_TRUE(entries().empty());
}

TEST_F(DownloadTest, RefusedReplyIsReportedFromTheStreamedBody) {
  std::ofstream(dir / "target") << "old";
  t.http.on("GET", "/v3/x/content", 404,
            R"({"errors":[{"message":"no such content"}],"trace":"t9"})");
  auto download = fetch();
  EXPECT_EQ(download.outcome, repository::DownloadOutcome::Refused);
  // The refusal is read from the streamed body. Its message goes to standard error after FAILED,
  // its trace to standard output, and the old target is neither replaced nor joined by a leftover
  // file.
  EXPECT_EQ(t.err.str(), "FAILED\nno such content\n\n");
  EXPECT_EQ(t.out.str(), "TraceId: t9\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"target"});
}

TEST_F(DownloadTest, InterruptedDownloadStopsAndLeavesNothingBehind) {
  t.http.noResponseTo("GET", "/v3/x/content");
  // With no response the download stops by throwing util::Stop, and the temporary file is still
  // removed even though the exception left fetch().
  EXPECT_THROW(fetch(), util::Stop);
  EXPECT_TRUE(entries().empty());
}

TEST_F(DownloadTest, UnwritableDirectoryIsAWriteFailureWithoutRequest) {
  service::Request request;
  auto session = service::Session::resume(t.ctx, "tok");
  auto download = repository::downloadToTemporary(session, request,
                                                  (dir / "missing").string());
  EXPECT_EQ(download.outcome, repository::DownloadOutcome::WriteFailed);
  // The request is left empty and never sent: the temporary file is created before any request, so
  // a missing directory fails first.
  EXPECT_TRUE(t.http.requests.empty());
}

}  // namespace
