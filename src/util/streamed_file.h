// A file written as its content arrives, without ever standing half-written
// under its final name: the bytes go to a temporary file in the target's
// directory, which is renamed over the target once complete.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace util {

class StreamedFile {
 public:
  // Creates the temporary file in `directory` ("." for the current one).
  // The finished file gets `mode` before the umask.
  explicit StreamedFile(const std::string& directory, mode_t mode = 0666);
  // Removes the temporary file unless it was committed.
  ~StreamedFile();
  StreamedFile(const StreamedFile&) = delete;
  StreamedFile& operator=(const StreamedFile&) = delete;

  // False when the temporary file could not be created.
  bool ready() const { return fd_ >= 0; }
  // Appends a chunk; false (and every later write false) after a failure.
  bool write(std::string_view chunk);
  bool failed() const { return failed_; }
  // Up to `limit` bytes of what was written so far.
  std::string contents(std::size_t limit) const;
  // Flushes, closes and renames the temporary file to `path`, which must lie
  // in the same directory. False when any step failed; the temporary file is
  // then removed and an existing file at `path` is left as it was.
  bool commit(const std::string& path);
  // Removes the temporary file now.
  void discard();

 private:
  std::string temp_;
  int fd_ = -1;
  mode_t mode_;
  bool failed_ = false;
};

// The directory part of a path ("." when it has none).
std::string directoryOf(const std::string& path);

}  // namespace util
