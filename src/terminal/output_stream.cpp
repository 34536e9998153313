#include "terminal/output_stream.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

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
  if (buffer_.size() + text.size() > kBufferSize) {
    flush();
    if (text.size() >= kBufferSize) {
      writeOut(text);
      return;
    }
  }
  if (buffer_.capacity() < kBufferSize) buffer_.reserve(kBufferSize);
  buffer_ += text;
}

void FdOutputStream::flush() {
  if (buffer_.empty()) return;
  writeOut(buffer_);
  buffer_.clear();
}

void FdOutputStream::writeOut(std::string_view text) {
  while (!failed_ && !text.empty()) {
    ssize_t written = ::write(fd_, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A descriptor left non-blocking by whoever started the process:
        // wait until it takes more.
        pollfd ready{fd_, POLLOUT, 0};
        if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
      }
      failed_ = true;
      error_ = errno;
    } else if (written == 0) {
      failed_ = true;
      error_ = EIO;
    } else {
      text.remove_prefix(static_cast<std::size_t>(written));
    }
  }
}

}  // namespace terminal
