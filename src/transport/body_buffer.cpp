#include "transport/body_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace transport {

namespace {

constexpr unsigned long long kLargestReservation = 1ULL << 30;
constexpr std::uintptr_t kHugePage = 2 << 20;

// Asks for huge pages under the whole 2 MiB pages of the buffer: each
// takes one page fault where 4 KiB pages take 512. A request the system
// turns down changes nothing.
void preferHugePages(char* data, std::size_t size) {
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + size) & ~(kHugePage - 1);
  if (last > first) {
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
}

}  // namespace

void reserveForBody(std::string& body, unsigned long long total) {
  if (total <= body.capacity() || body.capacity() >= kLargestReservation) {
    return;
  }
  try {
    body.reserve(
        static_cast<std::size_t>(std::min(total, kLargestReservation)));
  } catch (const std::bad_alloc&) {
    return;  // no room at once: the body grows as it arrives
  }
  preferHugePages(body.data(), body.capacity());
}

}  // namespace transport
