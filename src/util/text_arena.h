// Many short texts kept in a few large blocks: one allocation per block
// instead of one per text, and views that stay valid as more are added.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace util {

class TextArena {
 public:
  // A copy of `text` that lives as long as the arena.
  std::string_view keep(std::string_view text) {
    if (text.empty()) return {};
    char* kept = allocate(text.size());
    std::memcpy(kept, text.data(), text.size());
    return std::string_view(kept, text.size());
  }

  // Room for `size` bytes (not aligned) that lives as long as the arena.
  char* allocate(std::size_t size) {
    if (free_ < size) {
      const std::size_t block = std::max(kBlock, size);
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(block));
      next_ = blocks_.back().get();
      free_ = block;
    }
    char* room = next_;
    next_ += size;
    free_ -= size;
    return room;
  }

 private:
  static constexpr std::size_t kBlock = 1 << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  std::size_t free_ = 0;
};

}  // namespace util
