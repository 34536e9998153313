// A file written as its content arrives, without ever standing half-written
// under its final name: the bytes go to a temporary file in the target's
// directory, which is renamed over the target once complete.
//
// The rename respects what a plain write would: a target the user may not
// write is refused (as a plain write would be, with its error), a replaced
// file keeps its permission bits, owner and group, and where the directory
// refuses a temporary file, or the owner or group of the file cannot be kept,
// a file the user may write is written in place instead. A symbolic link at
// the target is replaced, not followed. The temporary name
// is short and of fixed length (kTemporaryName), so any legal target name
// can be written, and an interrupting signal removes it (interrupt_cleanup.h).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace util {

// Who may read a file the plugin writes.
enum class FileAccess {
  // Documents: a new file gets mode 0666 less the umask; a replaced file
  // keeps its mode.
  Shared,
  // Files that can hold credentials: a new file gets mode 0600 less the
  // umask; a replaced file keeps its mode less any group or other bits.
  Private,
};

// The name of the temporary file, in the target's directory; mkstemp fills
// in the X.
inline constexpr std::string_view kTemporaryName = ".ml-partial.XXXXXX";

class StreamedFile {
 public:
  // Creates the temporary file in `directory` ("." for the current one).
  // When the directory refuses it (no permission, read-only), the bytes go
  // to an unnamed file in $TMPDIR (or /tmp) and are copied into the target,
  // in place, on commit.
  explicit StreamedFile(const std::string& directory,
                        FileAccess access = FileAccess::Shared);
  // Removes the temporary file unless it was committed.
  ~StreamedFile();
  StreamedFile(const StreamedFile&) = delete;
  StreamedFile& operator=(const StreamedFile&) = delete;

  // False when no temporary file could be created.
  bool ready() const { return fd_ >= 0; }
  // Appends a chunk; false (and every later write false) after a failure.
  bool write(std::string_view chunk);
  // Empties the file to take its content again from the first byte; false
  // (and every later write false) after a failure.
  bool restart();
  bool failed() const { return failed_; }
  // The errno of the first failure, 0 when there was none.
  int error() const { return error_; }
  // Hands what was written so far to the disk and waits for it (fsync); false
  // (and every later write false) after a failure.
  bool sync();
  // Up to `limit` bytes of what was written so far.
  std::string contents(std::size_t limit) const;
  // Flushes the content and puts it at `path`, which must lie in the
  // directory given: by a rename over it, or in place (see above). False when
  // any step failed, with the reason in error(); the temporary file is then
  // removed and an existing file at `path` is left as it was (unless it was
  // being written in place).
  bool commit(const std::string& path);
  // Removes the temporary file now.
  void discard();

 private:
  bool fail(int error);
  // Starts writing the bytes not yet handed to the disk and waits for
  // those handed over the time before.
  void writeBack();
  bool replace(const std::string& path, int target,
               const struct stat* existing);
  bool writeInPlace(const std::string& path, int target,
                    const struct stat* existing);

  std::string temp_;  // empty for an unnamed temporary file
  int fd_ = -1;
  int slot_ = -1;  // registration for removal on a signal
  FileAccess access_;
  bool failed_ = false;
  int error_ = 0;
  int refused_ = 0;        // why the directory refused a temporary file
  off_t size_ = 0;         // bytes written so far
  off_t writtenBack_ = 0;  // bytes handed to the disk so far
  off_t waitedFor_ = 0;    // bytes known to be on the disk
};

// The directory part of a path ("." when it has none).
std::string directoryOf(const std::string& path);

}  // namespace util
