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

namespace {

// Reads what `fd` holds up to its end; `what` names it in the error.
ReadStatus readToEnd(int fd, const std::string& what, std::string& out,
                     std::string* error) {
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    if (static_cast<std::size_t>(info.st_size) > kMaxWholeFileBytes) {
      errno = EFBIG;
      setErrorWithErrno(error, what);
      return ReadStatus::Failed;
    }
    out.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[1 << 16];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      setErrorWithErrno(error, what);
      out.clear();
      return ReadStatus::Failed;
    }
    if (out.size() + static_cast<std::size_t>(n) > kMaxWholeFileBytes) {
      errno = EFBIG;
      setErrorWithErrno(error, what);
      out.clear();
      out.shrink_to_fit();
      return ReadStatus::Failed;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return ReadStatus::Ok;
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
  return readToEnd(fd.get(), path, out, error);
}

ReadStatus readStandardInput(std::string& out, std::string* error) {
  out.clear();
  return readToEnd(STDIN_FILENO, "standard input", out, error);
}

bool makeDirectories(const std::string& path, std::string* error) {
  auto isDirectory = [](const std::string& at) {
    struct stat info {};
    return ::stat(at.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  };
  if (isDirectory(path)) return true;
  // Each prefix ending before a "/", then the whole path.
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    std::string prefix = path.substr(0, end);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), 0777) != 0 &&
        errno != EEXIST) {
      if (error) *error = std::strerror(errno);
      return false;
    }
    if (end == std::string::npos) break;
  }
  if (isDirectory(path)) return true;
  if (error) *error = std::strerror(ENOTDIR);
  return false;
}

bool standardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

namespace {

// Creates `backup` (which must not exist) with the bytes of `existing`, and
// the mode of the file at `path`. False with errno set.
bool copyToNewFile(const std::string& path, const std::string& backup,
                   const std::string& existing) {
  struct stat info {};
  mode_t mode =
      ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : mode_t{0600};
  int fd =
      ::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  std::size_t written = 0;
  while (written < existing.size()) {
    ssize_t n =
        ::write(fd, existing.data() + written, existing.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int saved = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(backup.c_str());
      errno = saved;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    int saved = errno;
    ::unlink(backup.c_str());
    errno = saved;
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> keepBackup(const std::string& path,
                                      const std::string& content,
                                      std::string* error) {
  std::string existing;
  switch (readWholeFile(path, existing, error)) {
    case ReadStatus::Missing:
      return std::string();
    case ReadStatus::Failed:
      return std::nullopt;
    case ReadStatus::Ok:
      break;
  }
  if (existing == content) return std::string();
  for (int n = 0; n < 100000; ++n) {
    std::string backup =
        n == 0 ? path + "~" : path + ".~" + std::to_string(n) + "~";
    // A copy, not a link: the file may yet be written in place.
    if (copyToNewFile(path, backup, existing)) return backup;
    if (errno == EEXIST) continue;
    setErrorWithErrno(error, backup);
    return std::nullopt;
  }
  errno = EEXIST;
  setErrorWithErrno(error, path + ".~N~");
  return std::nullopt;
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
