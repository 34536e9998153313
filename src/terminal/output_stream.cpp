/*
 * Writes text to a file descriptor, either at once or through a 64 KiB buffer, and stops writing
 * after the first failed write.
 */
#include "terminal/output_stream.h"

#include "util/write_all.h"

namespace terminal {

namespace {
constexpr std::size_t kBufferSize = 64 * 1024;
}

void FdOutputStream::write(std::string_view text) {
  if (failed_ || text.empty()) return;
  if (!buffered_) {
    writeOut(text);
    return;
  }
  // For example, with 60 KiB buffered and 8 KiB arriving, the buffer goes out first. A text of 64
  // KiB or more then skips the buffer.
  if (buffer_.size() + text.size() > kBufferSize) {
    flush();
    if (text.size() >= kBufferSize) {
      writeOut(text);
      return;
    }
  }
  // The buffer is reserved once, so later appends do not reallocate.
  if (buffer_.capacity() < kBufferSize) buffer_.reserve(kBufferSize);
  buffer_ += text;
}

void FdOutputStream::flush() {
  if (buffer_.empty()) return;
  writeOut(buffer_);
  buffer_.clear();
}

void FdOutputStream::writeOut(std::string_view text) {
  if (failed_ || text.empty()) return;
  // The first error is kept and failed_ blocks later writes, flushes included.
  if (int error = util::writeAll(fd_, text)) {
    failed_ = true;
    error_ = error;
  }
}

}  // namespace terminal
