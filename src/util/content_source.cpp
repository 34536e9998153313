/*
 * Turns a path into a regular file that can be sent as a request body. A regular source is used in
 * place once a one-byte read shows it can be read. Any other source is copied into a temporary
 * file, bounded by kMaxContentCopyBytes and by the directory's free room less
 * kTemporaryReserveBytes, and is sent through /proc/self/fd when that works. The object owns the
 * copy's descriptor, its name while it has one, and its signal clean-up slot. release() undoes all
 * three from the destructor and from move assignment, and moves empty the source so nothing is
 * undone twice.
 */
#include "util/content_source.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "util/env.h"
#include "util/interrupt_cleanup.h"
#include "util/write_all.h"

namespace util {

namespace {

// A null `error` simply drops the text.
void setErrorText(std::string* error, const std::string& text) {
  if (error) *error = text;
}

}  // namespace

ContentSource ContentSource::open(const std::string& path, Status& status,
                                  std::string* error) {
  // Unreadable until shown otherwise, so every early return that does not set CopyFailed reports
  // Unreadable, including a failed read of the source.
  status = Status::Unreadable;
  FileDescriptor source(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) {
    setErrorText(error, std::strerror(errno));
    // An empty ContentSource: no body path and no copy.
    return {};
  }
  struct stat info {};
  if (::fstat(source.get(), &info) != 0) {
    setErrorText(error, std::strerror(errno));
    return {};
  }
  // Opening a directory read-only succeeds, so it is refused here by its mode.
  if (S_ISDIR(info.st_mode)) {
    setErrorText(error, std::strerror(EISDIR));
    return {};
  }

  ContentSource result;
  if (S_ISREG(info.st_mode)) {
    // Streamed from where it is when sent; one byte read now shows that it
    // can be read at all.
    char probe;
    // pread at offset 0 leaves the file position alone; an empty file returns 0, not an error, and
    // counts as readable.
    if (::pread(source.get(), &probe, 1, 0) < 0) {
      setErrorText(error, std::strerror(errno));
      return {};
    }
    result.bodyPath_ = path;
    status = Status::Ok;
    return result;
  }

  const std::string directory = ProcessEnvironment().temporaryDirectory();
  std::string name = directory + "/.ml-content.XXXXXX";
  // mkostemp rewrites the X's in place, so it needs a writable, NUL-terminated copy of the
  // template.
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  int copy;
  {
    // Created and registered as one step for a signal's clean-up.
    InterruptBlock block;
    copy = ::mkostemp(buffer.data(), O_CLOEXEC);  // O_EXCL, mode 0600
    // Only a created file is registered; otherwise slot_ stays -1.
    if (copy >= 0) result.slot_ = registerTemporaryFile(buffer.data());
  }
  if (copy < 0) {
    status = Status::CopyFailed;
    setErrorText(error, "cannot create a temporary file in '" + directory +
                            "': " + std::strerror(errno));
    return {};
  }
  // From here `result` owns the descriptor and the name, so every later early return closes and
  // unlinks them through its destructor.
  result.copyFd_ = FileDescriptor(copy);
  result.namedCopy_.assign(buffer.data());
  // Reached through the descriptor from now on, the copy needs no name.
  std::string byDescriptor = "/proc/self/fd/" + std::to_string(copy);
  struct stat copyInfo {};
  if (::stat(byDescriptor.c_str(), &copyInfo) == 0 &&
      S_ISREG(copyInfo.st_mode)) {
    result.bodyPath_ = byDescriptor;
    result.removeName();
  } else {
    // Without a usable /proc entry the named path is sent, and the name and its registration stay
    // until release().
    result.bodyPath_ = result.namedCopy_;
  }

  // The copy stops before it would fill the temporary directory, or pass
  // what the service takes in one request.
  std::uint64_t limit = kMaxContentCopyBytes;
  // When fstatvfs fails, only the service's limit applies.
  struct statvfs space {};
  if (::fstatvfs(copy, &space) == 0) {
    // f_bavail blocks of f_frsize bytes: 1,000,000 blocks of 4096 give 4,096,000,000, less the
    // 67,108,864-byte reserve, 4,028,891,136. Less room than the reserve makes the limit 0, so any
    // non-empty source fails.
    std::uint64_t free = std::uint64_t{space.f_bavail} * space.f_frsize;
    free = free > kTemporaryReserveBytes ? free - kTemporaryReserveBytes : 0;
    limit = std::min(limit, free);
  }
  std::uint64_t copied = 0;
  std::vector<char> chunk(1 << 16);
  for (;;) {
    ssize_t got = ::read(source.get(), chunk.data(), chunk.size());
    // A read cut by a signal is retried.
    if (got < 0 && errno == EINTR) continue;
    // Status stays Unreadable here: the source failed, not the copy.
    if (got < 0) {
      setErrorText(error, std::strerror(errno));
      return {};  // `result` removes its copy
    }
    if (got == 0) break;
    copied += static_cast<std::uint64_t>(got);
    // Checked before the piece is written, so the copy never holds more than `limit` bytes. With a
    // limit of 0, the first non-empty read fails.
    if (copied > limit) {
      status = Status::CopyFailed;
      // The wording follows which bound set `limit`: equal to kMaxContentCopyBytes means the
      // service's limit, anything else means the free room.
      setErrorText(
          error, "it holds more than " + std::to_string(limit) +
                     (limit == kMaxContentCopyBytes
                          ? " bytes, more than the service takes"
                          : " bytes, the room left in '" + directory +
                                "'; set TMPDIR to a directory with more room"));
      return {};
    }
    // writeAll returns a nonzero error number on failure, which goes into the message.
    if (int failure = writeAll(
            copy,
            std::string_view(chunk.data(), static_cast<std::size_t>(got)))) {
      status = Status::CopyFailed;
      setErrorText(error, "cannot write a temporary file in '" + directory +
                              "': " + std::strerror(failure));
      return {};
    }
  }
  status = Status::Ok;
  return result;
}

// Leaves `other` with no descriptor, no name and slot -1, so its destructor closes and unlinks
// nothing. The name is cleared explicitly because a moved-from string need not be empty.
ContentSource::ContentSource(ContentSource&& other) noexcept
    : bodyPath_(std::move(other.bodyPath_)),
      copyFd_(std::move(other.copyFd_)),
      namedCopy_(std::move(other.namedCopy_)),
      slot_(other.slot_) {
  other.namedCopy_.clear();
  other.slot_ = -1;
}

ContentSource& ContentSource::operator=(ContentSource&& other) noexcept {
  if (this != &other) {
    // This object's own copy is dropped before it takes over `other`'s.
    release();
    bodyPath_ = std::move(other.bodyPath_);
    copyFd_ = std::move(other.copyFd_);
    namedCopy_ = std::move(other.namedCopy_);
    slot_ = other.slot_;
    other.namedCopy_.clear();
    other.slot_ = -1;
  }
  return *this;
}

ContentSource::~ContentSource() { release(); }

// Runs under InterruptBlock, as creation does, so unlinking and deregistering happen as one step.
// It is called once the copy is reachable by descriptor and again on release; the cleared fields
// make the second call unlink nothing.
void ContentSource::removeName() {
  InterruptBlock block;
  if (!namedCopy_.empty()) ::unlink(namedCopy_.c_str());
  namedCopy_.clear();
  releaseTemporaryFile(slot_);
  slot_ = -1;
}

// The name goes before the descriptor closes; closing the last descriptor of an unlinked copy
// frees its storage.
void ContentSource::release() {
  removeName();
  copyFd_.reset();
}

}  // namespace util
