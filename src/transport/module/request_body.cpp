/*
 * Gives a request body to be read in pieces, either from memory the caller keeps or from an open
 * file, tracking a read position that seek can move back for rewinds. The file's size is fixed
 * when it is opened, and reads use pread at the tracked position, so the descriptor's own offset
 * never matters.
 */
#include "transport/module/request_body.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace transport::module {

namespace {

std::string systemError(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
}

}  // namespace

RequestBody RequestBody::memory(const char* data, std::size_t len) {
  RequestBody body;
  body.data_ = data;
  // A null pointer forces size 0, so read returns 0 at once and never touches it.
  body.size_ = data ? len : 0;
  return body;
}

RequestBody RequestBody::file(const char* path) {
  RequestBody body;
  body.path_ = path;
  body.fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
  // If this or a later check throws, body is already fully constructed, so its destructor closes
  // any open descriptor during unwinding.
  if (body.fd_ < 0) {
    throw std::runtime_error(
        systemError("cannot open the file '" + body.path_ + "'", errno));
  }
  struct stat st {};
  if (::fstat(body.fd_, &st) != 0) {
    throw std::runtime_error(
        systemError("cannot read the file '" + body.path_ + "'", errno));
  }
  if (!S_ISREG(st.st_mode)) {
    throw std::runtime_error("'" + body.path_ + "' is not a regular file");
  }
  body.size_ = static_cast<std::uint64_t>(st.st_size);
  return body;
}

RequestBody::RequestBody(RequestBody&& other) noexcept
    : data_(other.data_),
      fd_(other.fd_),
      path_(std::move(other.path_)),
      size_(other.size_),
      pos_(other.pos_) {
  // The moved-from object gives up the descriptor so only one destructor closes it.
  other.fd_ = -1;
}

RequestBody::~RequestBody() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t RequestBody::read(char* out, std::size_t len) {
  std::uint64_t left = size_ - pos_;
  std::size_t n = left < len ? static_cast<std::size_t>(left) : len;
  if (n == 0) return 0;
  if (fd_ < 0) {
    std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return n;
  }
  for (;;) {
    ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(pos_));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      throw std::runtime_error(
          systemError("cannot read the file '" + path_ + "'", errno));
    }
    // The size was fixed at open; pread returning 0 before reaching it means the file shrank,
    // which would send fewer bytes than announced.
    if (got == 0) {
      throw std::runtime_error("the file '" + path_ +
                               "' became shorter while it was being sent");
    }
    // A short read is returned as is; the caller asks again for the rest.
    pos_ += static_cast<std::uint64_t>(got);
    return static_cast<std::size_t>(got);
  }
}

bool RequestBody::seek(std::uint64_t offset) {
  if (offset > size_) return false;
  pos_ = offset;
  return true;
}

std::string RequestBody::sha256Hex() {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                              EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available");
  }
  // Hashing reads the whole body from 0 and rewinds again, so a later upload starts at the
  // beginning.
  seek(0);
  char chunk[64 * 1024];
  for (std::size_t n; (n = read(chunk, sizeof chunk)) > 0;) {
    EVP_DigestUpdate(ctx.get(), chunk, n);
  }
  seek(0);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLen = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &digestLen);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(digestLen * 2);
  for (unsigned int i = 0; i < digestLen; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0f];
  }
  return hex;
}

}  // namespace transport::module
