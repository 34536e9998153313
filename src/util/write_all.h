// The one loop that writes a whole buffer to a file descriptor.
#pragma once

#include <string_view>

namespace util {

// Writes all of `data` to `fd`: a write interrupted by a signal is made
// again, and a descriptor left non-blocking by whoever started the process
// is waited for until it takes more. Returns 0 once everything is written,
// otherwise the error (errno, or EIO for a write that took nothing).
// Async-signal-safe: it calls only write(2) and poll(2).
int writeAll(int fd, std::string_view data) noexcept;

}  // namespace util
