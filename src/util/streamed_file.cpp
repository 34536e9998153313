#include "util/streamed_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "util/env.h"
#include "util/file_descriptor.h"
#include "util/interrupt_cleanup.h"
#include "util/write_all.h"

namespace util {

namespace {

// As a temporary file grows, its pages are handed to the disk every this
// many bytes, and the step before is waited for: the disk works while the
// content still arrives, and the fsync of a commit finds at most two steps
// left to write instead of the whole file.
constexpr off_t kWritebackStep = off_t{8} << 20;

bool isRefusal(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

mode_t currentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

mode_t newFileMode(FileAccess access) {
  return access == FileAccess::Private ? 0600 : 0666;
}

// The mode a replaced file keeps: its permission bits, without set-id bits
// (a plain write by anyone but root clears those too), and for a private
// file without the group's and others' bits.
mode_t keptMode(const struct stat& existing, FileAccess access) {
  mode_t mode = existing.st_mode & 0777;
  return access == FileAccess::Private ? (mode & 0700) : mode;
}

// A file without a name in $TMPDIR (or /tmp), for the bytes of a target
// whose directory refuses a temporary file: nothing is left of it whichever
// way the process ends.
int unnamedTemporaryFile() {
  const std::string dir = ProcessEnvironment().temporaryDirectory();
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = dir + "/" + std::string(kTemporaryName);
  InterruptBlock block;
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

}  // namespace

std::string directoryOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

StreamedFile::StreamedFile(const std::string& directory, FileAccess access)
    : access_(access) {
  std::string temp = directory + "/" + std::string(kTemporaryName);
  int refused = 0;
  {
    InterruptBlock block;
    fd_ = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd_ >= 0) {
      temp_ = std::move(temp);
      slot_ = registerTemporaryFile(temp_.c_str());
      return;
    }
    refused = errno;
  }
  if (isRefusal(refused)) {
    refused_ = refused;
    fd_ = unnamedTemporaryFile();
  }
  if (fd_ < 0) fail(refused);
}

StreamedFile::~StreamedFile() { discard(); }

bool StreamedFile::fail(int error) {
  if (!failed_) {
    failed_ = true;
    error_ = error;
  }
  return false;
}

bool StreamedFile::write(std::string_view chunk) {
  if (failed_) return false;
  if (int error = writeAll(fd_, chunk)) return fail(error);
  size_ += static_cast<off_t>(chunk.size());
  // An unnamed temporary file is copied into the target on commit: only a
  // file that is renamed into place is worth writing back now.
  if (!temp_.empty() && size_ - writtenBack_ >= kWritebackStep) {
    writeBack();
  }
  return true;
}

bool StreamedFile::restart() {
  if (failed_) return false;
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
    return fail(errno);
  }
  size_ = writtenBack_ = waitedFor_ = 0;
  return true;
}

void StreamedFile::writeBack() {
  // Hints only: a failure to write shows in the fsync of the commit.
  ::sync_file_range(fd_, writtenBack_, size_ - writtenBack_,
                    SYNC_FILE_RANGE_WRITE);
  if (writtenBack_ > waitedFor_) {
    ::sync_file_range(fd_, waitedFor_, writtenBack_ - waitedFor_,
                      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                          SYNC_FILE_RANGE_WAIT_AFTER);
  }
  waitedFor_ = writtenBack_;
  writtenBack_ = size_;
}

bool StreamedFile::sync() {
  if (failed_) return false;
  if (::fsync(fd_) != 0) return fail(errno);
  writtenBack_ = waitedFor_ = size_;
  return true;
}

std::string StreamedFile::contents(std::size_t limit) const {
  std::string out;
  if (fd_ < 0) return out;
  char buffer[1 << 14];
  off_t offset = 0;
  while (out.size() < limit) {
    std::size_t want = std::min(sizeof buffer, limit - out.size());
    ssize_t n = ::pread(fd_, buffer, want, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
  return out;
}

bool StreamedFile::commit(const std::string& path) {
  if (fd_ < 0 || failed_) {
    discard();
    return false;
  }
  // What a plain write would meet at `path`. Opening for writing is what
  // tells whether this user may write it (permission bits, ACLs, a
  // read-only mount, an immutable file), and nothing is changed by it. A
  // symbolic link is not followed: the link is replaced, as before.
  FileDescriptor target(::open(
      path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
  struct stat existing {};
  bool regular = false;
  if (target.valid()) {
    regular =
        ::fstat(target.get(), &existing) == 0 && S_ISREG(existing.st_mode);
    if (!regular) {
      // A device, a FIFO: replaced by the file, as before.
      target.reset();
    }
  } else if (errno == EACCES || errno == EPERM || errno == EROFS ||
             errno == ETXTBSY) {
    // A plain write would be refused: so is the replace.
    fail(errno);
    discard();
    return false;
  }
  const struct stat* kept = regular ? &existing : nullptr;
  bool ok = temp_.empty() ? writeInPlace(path, target.get(), kept)
                          : replace(path, target.get(), kept);
  target.reset();
  discard();
  return ok;
}

bool StreamedFile::replace(const std::string& path, int target,
                           const struct stat* existing) {
  mode_t mode = existing ? keptMode(*existing, access_)
                         : newFileMode(access_) & ~currentUmask();
  if (::fchmod(fd_, mode) != 0) return fail(errno);
  if (existing) {
    struct stat mine {};
    if (::fstat(fd_, &mine) != 0) return fail(errno);
    if ((mine.st_uid != existing->st_uid || mine.st_gid != existing->st_gid) &&
        ::fchown(fd_, existing->st_uid, existing->st_gid) != 0) {
      // The replace would take the file over from its owner or group.
      return writeInPlace(path, target, existing);
    }
  }
  if (::fsync(fd_) != 0) return fail(errno);
  int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) return fail(errno);
  InterruptBlock block;
  if (::rename(temp_.c_str(), path.c_str()) != 0) return fail(errno);
  releaseTemporaryFile(slot_);
  slot_ = -1;
  temp_.clear();
  return true;
}

bool StreamedFile::writeInPlace(const std::string& path, int target,
                                const struct stat* existing) {
  int out = target;
  if (out < 0) {
    struct stat there {};
    if (refused_ != 0 && ::lstat(path.c_str(), &there) == 0) {
      // Something that is not a writable file, in a directory that
      // refused the temporary file.
      return fail(refused_);
    }
    out =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
               newFileMode(access_));
    if (out < 0) return fail(errno);
  } else {
    if (access_ == FileAccess::Private && existing &&
        (existing->st_mode & 077) != 0 &&
        ::fchmod(out, keptMode(*existing, access_)) != 0) {
      // Credentials are not written into a file others may read.
      return fail(errno);
    }
    if (::ftruncate(out, 0) != 0) return fail(errno);
  }
  bool ok = true;
  int error = 0;
  char buffer[1 << 16];
  off_t offset = 0;
  while (ok) {
    ssize_t n = ::pread(fd_, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      ok = false;
    }
    if (n <= 0) break;
    error =
        writeAll(out, std::string_view(buffer, static_cast<std::size_t>(n)));
    ok = error == 0;
    offset += n;
  }
  if (ok && ::fsync(out) != 0) {
    error = errno;
    ok = false;
  }
  if (out != target && ::close(out) != 0 && ok) {
    error = errno;
    ok = false;
  }
  return ok ? true : fail(error);
}

void StreamedFile::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    InterruptBlock block;
    ::unlink(temp_.c_str());
    releaseTemporaryFile(slot_);
    slot_ = -1;
    temp_.clear();
  }
}

}  // namespace util
