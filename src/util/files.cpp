#include "util/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/file_descriptor.h"

namespace util {

namespace {

void setErrorWithErrno(std::string* error, const std::string& what) {
  if (error) *error = what + ": " + std::strerror(errno);
}

}  // namespace

ReadStatus readWholeFile(const std::string& path, std::string& out,
                         std::string* error) {
  out.clear();
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    ReadStatus status =
        errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
    setErrorWithErrno(error, path);
    return status;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) &&
      info.st_size > 0) {
    if (static_cast<std::size_t>(info.st_size) > kMaxWholeFileBytes) {
      errno = EFBIG;
      setErrorWithErrno(error, path);
      return ReadStatus::Failed;
    }
    out.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[1 << 16];
  while (true) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      setErrorWithErrno(error, path);
      out.clear();
      return ReadStatus::Failed;
    }
    if (out.size() + static_cast<std::size_t>(n) > kMaxWholeFileBytes) {
      errno = EFBIG;
      setErrorWithErrno(error, path);
      out.clear();
      out.shrink_to_fit();
      return ReadStatus::Failed;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return ReadStatus::Ok;
}

bool writeFileAtomically(const std::string& path, const std::string& content,
                         FileAccess access, std::string* error) {
  StreamedFile file(directoryOf(path), access);
  if (file.write(content) && file.commit(path)) return true;
  errno = file.error();
  setErrorWithErrno(error, path);
  return false;
}

}  // namespace util
