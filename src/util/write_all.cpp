/*
 * Calls write(2) on whatever is left, retrying after EINTR and, after EAGAIN, blocking in poll(2)
 * until the descriptor is writable.
 */
#include "util/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace util {

int writeAll(int fd, std::string_view data) noexcept {
  while (!data.empty()) {
    ssize_t written = ::write(fd, data.data(), data.size());
    if (written > 0) {
      data.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written == 0) return EIO;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd ready{fd, POLLOUT, 0};
      // A poll failure other than EINTR falls through and returns its errno.
      if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return errno;
  }
  return 0;
}

}  // namespace util
