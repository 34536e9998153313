/*
 * Reads whole files with a size cap, describes what stands at a path that is not a regular file,
 * creates directory chains, and replaces files through StreamedFile with optional backups.
 * readWholeFile, readRegularFile and readStandardInput each hand a descriptor to readOpenFile,
 * which caps the total at kMaxWholeFileBytes. readRegularFile checks the kind both before and
 * after opening. keepBackup copies the old bytes under the first free backup name.
 * replaceKeepingBackup orders write, sync, backup and commit, and drops the backup after a failure
 * that left the file unchanged.
 */
#include "util/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/file_descriptor.h"

namespace util {

namespace {

// Reads errno at call time, so callers that fail without a system call set errno first (EFBIG,
// EEXIST).
void setErrorWithErrno(std::string* error, const std::string& what) {
  if (error) *error = what + ": " + std::strerror(errno);
}

}  // namespace

namespace {

// Reads the open file to its end into `out` (cleared first).
ReadStatus readOpenFile(int fd, const std::string& path, std::string& out,
                        std::string* error) {
  out.clear();
  struct stat info {};
  // The size only reserves memory and refuses early. A size of 0, as some special files report, or
  // a size that changes while reading, is still bounded by the loop's check.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    if (static_cast<std::size_t>(info.st_size) > kMaxWholeFileBytes) {
      errno = EFBIG;
      setErrorWithErrno(error, path);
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
      setErrorWithErrno(error, path);
      out.clear();
      return ReadStatus::Failed;
    }
    // Checked before appending: a file of exactly kMaxWholeFileBytes is read, and one byte more
    // fails. `out` is emptied on every failure so no partial content is returned.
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

// Directories are told apart before this is called, so default covers only kinds not listed.
const char* kindOf(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFIFO:
      return "a named pipe";
    case S_IFCHR:
      return "a character device";
    case S_IFBLK:
      return "a block device";
    case S_IFSOCK:
      return "a socket";
    default:
      return "an unknown kind of file";
  }
}

// notARegularFile for what stat() found at `path`.
std::string describeNonRegular(const std::string& path, mode_t mode) {
  // `mode` came from stat, which follows links; lstat tells whether the path itself is a link,
  // giving for example "Is a symbolic link to a socket, not a regular file".
  if (S_ISDIR(mode)) return std::strerror(EISDIR);
  struct stat link {};
  bool linked = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  return std::string(linked ? "Is a symbolic link to " : "Is ") + kindOf(mode) +
         ", not a regular file";
}

}  // namespace

ReadStatus readWholeFile(const std::string& path, std::string& out,
                         std::string* error) {
  out.clear();
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    // errno is read straight after the failed open: ENOENT is Missing, and anything else, such as
    // EACCES, is Failed.
    ReadStatus status =
        errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
    setErrorWithErrno(error, path);
    return status;
  }
  return readOpenFile(fd.get(), path, out, error);
}

std::string notARegularFile(const std::string& path) {
  struct stat info {};
  // A path that cannot be examined gives empty text, so the later open reports the real reason.
  if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return "";
  return describeNonRegular(path, info.st_mode);
}

ReadStatus readRegularFile(const std::string& path, std::string& out,
                           std::string* error) {
  out.clear();
  // Two checks: stat by path before opening refuses FIFOs and devices without opening them, and
  // fstat after opening refuses one swapped in between.
  std::string refusal = notARegularFile(path);
  if (refusal.empty()) {
    // O_NONBLOCK: should a FIFO take the file's place after the look above,
    // the open does not wait for a writer; the check below refuses it.
    FileDescriptor fd(
        ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
      ReadStatus status =
          errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
      setErrorWithErrno(error, path);
      return status;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
      setErrorWithErrno(error, path);
      return ReadStatus::Failed;
    }
    if (S_ISREG(info.st_mode)) return readOpenFile(fd.get(), path, out, error);
    refusal = describeNonRegular(path, info.st_mode);
  }
  // For example "PATH: Is a named pipe, not a regular file".
  if (error) *error = path + ": " + refusal;
  return ReadStatus::Failed;
}

ReadStatus readStandardInput(std::string& out, std::string* error) {
  out.clear();
  // No kind check here: a pipe on standard input is read to its end, within the size cap.
  return readOpenFile(STDIN_FILENO, "standard input", out, error);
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
    // EEXIST is ignored even when a file holds the name; the final isDirectory check then reports
    // ENOTDIR.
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

// isatty returns 1 only for a terminal.
bool standardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

namespace {

// Creates `backup` (which must not exist) with the bytes of `existing`, and
// the mode of the file at `path`. False with errno set.
bool copyToNewFile(const std::string& path, const std::string& backup,
                   const std::string& existing) {
  struct stat info {};
  // 07777 keeps the permission bits with setuid, setgid and sticky; a path that cannot be stat'ed
  // gets 0600. open's mode is still reduced by the umask.
  mode_t mode =
      ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : mode_t{0600};
  // O_EXCL makes a taken name fail with EEXIST, which keepBackup uses to try the next name.
  int fd =
      ::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  std::size_t written = 0;
  while (written < existing.size()) {
    ssize_t n =
        ::write(fd, existing.data() + written, existing.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes becomes EIO so the loop cannot spin.
    if (n <= 0) {
      // errno is saved because close and unlink may overwrite it.
      int saved = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(backup.c_str());
      errno = saved;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  // close can report a delayed write error, so the partial backup is removed.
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
  switch (readRegularFile(path, existing, error)) {
    case ReadStatus::Missing:
      // Nothing to keep: that is no failure.
      if (error) error->clear();
      return std::string();
    case ReadStatus::Failed:
      return std::nullopt;
    case ReadStatus::Ok:
      break;
  }
  // Identical bytes need no backup; the empty name says nothing was kept.
  if (existing == content) return std::string();
  // Names run PATH~, PATH.~1~, ... PATH.~99999~; only EEXIST moves on to the next, and when all
  // are taken the error names "PATH.~N~".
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
  // file.error() supplies the errno the message is built from.
  errno = file.error();
  setErrorWithErrno(error, path);
  return false;
}

bool replaceKeepingBackup(const std::string& path, const std::string& content,
                          FileAccess access, KeptBackup& kept,
                          std::string* error) {
  // Reset so a failed call never reports a previous call's backup.
  kept = KeptBackup();
  StreamedFile file(directoryOf(path), access);
  // The backup is made only after the content is written and synced. When either fails, no backup
  // exists and kept.name stays empty.
  if (file.write(content) && file.sync()) {
    // A failed backup only fills kept.error; the commit still runs.
    std::optional<std::string> backup = keepBackup(path, content, &kept.error);
    if (backup) kept.name = std::move(*backup);
    if (file.commit(path)) return true;
  }
  // Saved now because the reads below may change errno; restored for the message.
  int failure = file.error();
  if (!kept.name.empty()) {
    // The file is as it was (a rename that failed): the backup is not
    // needed. One written in place may have been cut: the backup stays.
    std::string now, before;
    // The file still equals the backup, so the commit changed nothing and the backup is removed;
    // any difference or unreadable file keeps it.
    if (readRegularFile(path, now) == ReadStatus::Ok &&
        readRegularFile(kept.name, before) == ReadStatus::Ok && now == before) {
      ::unlink(kept.name.c_str());
      kept.name.clear();
    }
  }
  errno = failure;
  setErrorWithErrno(error, path);
  return false;
}

}  // namespace util
