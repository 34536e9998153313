// The body of an outgoing HTTP request: bytes in memory or a file on disk,
// read piece by piece so that a large file never sits in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace transport::module {

class RequestBody {
 public:
  // A body held by the caller; `data` may be null when `len` is 0.
  static RequestBody memory(const char* data, std::size_t len);
  // The whole content of the file at `path`, whose length is taken now.
  // Throws std::runtime_error when the file cannot be opened.
  static RequestBody file(const char* path);

  RequestBody(RequestBody&& other) noexcept;
  RequestBody& operator=(RequestBody&&) = delete;
  RequestBody(const RequestBody&) = delete;
  RequestBody& operator=(const RequestBody&) = delete;
  ~RequestBody();

  std::uint64_t size() const { return size_; }
  // Copies up to `len` bytes from the current position; 0 at the end.
  // Throws std::runtime_error when the file cannot be read or ends early.
  std::size_t read(char* out, std::size_t len);
  // Moves the read position; false when `offset` lies beyond the end.
  bool seek(std::uint64_t offset);
  // Lower-case hex SHA-256 of the whole body. Leaves the position at 0.
  std::string sha256Hex();

 private:
  RequestBody() = default;

  const char* data_ = nullptr;
  int fd_ = -1;
  std::string path_;
  std::uint64_t size_ = 0;
  std::uint64_t pos_ = 0;
};

}  // namespace transport::module
