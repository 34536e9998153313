#include "util/streamed_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace util {

std::string directoryOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

StreamedFile::StreamedFile(const std::string& directory, mode_t mode)
    : temp_(directory + "/.ml-download.XXXXXX"), mode_(mode) {
  fd_ = ::mkstemp(temp_.data());
  if (fd_ < 0) {
    failed_ = true;
    temp_.clear();
  }
}

StreamedFile::~StreamedFile() { discard(); }

bool StreamedFile::write(std::string_view chunk) {
  if (failed_) return false;
  while (!chunk.empty()) {
    ssize_t n = ::write(fd_, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      return false;
    }
    chunk.remove_prefix(static_cast<std::size_t>(n));
  }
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
  // mkstemp creates 0600; give the file the mode a plain create would.
  mode_t mask = ::umask(0);
  ::umask(mask);
  bool ok = ::fchmod(fd_, mode_ & ~mask) == 0 && ::fsync(fd_) == 0;
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  if (ok && ::rename(temp_.c_str(), path.c_str()) == 0) {
    temp_.clear();
    return true;
  }
  failed_ = true;
  discard();
  return false;
}

void StreamedFile::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

}  // namespace util
