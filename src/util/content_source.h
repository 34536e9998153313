// A content file named on the command line (a model, library, runtime or
// training-definition archive), made ready to be sent as a request body
// before the command creates anything on the service.
//
// A regular file is sent from where it is, streamed with its length, as
// before. Any other source that can be read (a pipe, /dev/stdin, /dev/null,
// a process substitution such as <(gzip -c model), a character device) can
// be read only once and has no length up front: it is copied whole into a
// private temporary file (mode 0600, created exclusively in $TMPDIR, or
// /tmp), and that copy is sent. The copy is unlinked as soon as it is
// created and reached through /proc/self/fd, so nothing is left behind
// whatever ends the process; without /proc it keeps its name until the
// source is destroyed, registered for removal on an interrupting signal
// (util/interrupt_cleanup.h).
// The copy is bounded: it stops, before anything is sent, once it holds
// more than the service takes in one request or more than the temporary
// directory has room for (less a reserve).
#pragma once

#include <cstdint>
#include <string>

#include "util/file_descriptor.h"

namespace util {

// The most a copied content source may hold, and the room it leaves free in
// the temporary directory.
inline constexpr std::uint64_t kMaxContentCopyBytes = std::uint64_t{10}
                                                      << 30;  // 10 GiB
inline constexpr std::uint64_t kTemporaryReserveBytes = std::uint64_t{64}
                                                        << 20;  // 64 MiB

class ContentSource {
 public:
  enum class Status {
    Ok,
    Unreadable,  // missing, a directory, not readable, or a read failed
    CopyFailed,  // the temporary copy could not be made or written
  };

  // Opens `path`. On failure `status` says which kind, and `error` (when
  // given) the reason, for a CopyFailed naming the temporary directory.
  static ContentSource open(const std::string& path, Status& status,
                            std::string* error = nullptr);

  ContentSource() = default;
  ContentSource(ContentSource&& other) noexcept;
  ContentSource& operator=(ContentSource&& other) noexcept;
  ContentSource(const ContentSource&) = delete;
  ContentSource& operator=(const ContentSource&) = delete;
  ~ContentSource();

  // The regular file to send: the path itself, or the temporary copy.
  const std::string& bodyPath() const { return bodyPath_; }
  // Whether the source was copied.
  bool copied() const { return copyFd_.valid(); }

 private:
  void removeName();
  void release();

  std::string bodyPath_;
  FileDescriptor copyFd_;
  std::string namedCopy_;  // the copy's name while it still has one
  int slot_ = -1;          // its registration for a signal's clean-up
};

}  // namespace util
