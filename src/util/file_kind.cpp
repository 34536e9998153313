/*
 * Classifies a file by its first bytes. readFileHead takes up to kFileHeadBytes from a regular
 * file only. archiveKind compares that head with a table of magic byte strings at fixed offsets,
 * and the first match wins. looksLikeText accepts the head when its only control bytes are the
 * four whitespace ones.
 */
#include "util/file_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/file_descriptor.h"

namespace util {

std::optional<std::string> readFileHead(const std::string& path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; such a file is then refused by
  // its mode before anything is read.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
    return std::nullopt;
  // A file shorter than kFileHeadBytes ends the loop at its end, and the head is cut to what was
  // read. An empty regular file gives an empty head, not nothing.
  std::string head(kFileHeadBytes, '\0');
  std::size_t got = 0;
  while (got < head.size()) {
    ssize_t n = ::read(fd.get(), head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  head.resize(got);
  return head;
}

std::optional<std::string_view> archiveKind(std::string_view head) {
  using namespace std::string_view_literals;
  struct Magic {
    std::string_view bytes;
    std::size_t offset;
    std::string_view kind;
  };
  static constexpr Magic kMagics[] = {
      {"PK\x03\x04"sv, 0, "a zip archive"},
      {"PK\x05\x06"sv, 0, "a zip archive"},  // an empty one
      {"\x1f\x8b"sv, 0, "a gzip archive"},
      {"ustar"sv, 257, "a tar archive"},
      {"\xfd"
       "7zXZ\0"sv,
       0, "an xz archive"},
  };
  for (const Magic& magic : kMagics) {
    // The head must reach past the match, so the tar entry at offset 257 needs at least 262 bytes.
    if (head.size() >= magic.offset + magic.bytes.size() &&
        head.substr(magic.offset, magic.bytes.size()) == magic.bytes) {
      return magic.kind;
    }
  }
  return std::nullopt;
}

bool looksLikeText(std::string_view head) {
  // An empty head is not text, so an empty file is neither archive nor text.
  if (head.empty()) return false;
  for (char c : head) {
    auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass, so UTF-8 text and a byte-order mark count as text; NUL falls under
    // the below-0x20 test.
    if (byte == 0x7f) return false;
    if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f')
      return false;
  }
  return true;
}

}  // namespace util
