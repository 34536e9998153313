// What `list --sort/--limit/--filter` asked for, as given: carried by the
// command's context to the listing, which matches it to its columns
// (command_kit/list_controls.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace util {

struct ListControls {
  std::optional<std::string> sort = {};  // with its leading "-", if any
  std::optional<std::string> limit = {};
  std::vector<std::string> filters = {};  // COLUMN=VALUE

  bool given() const { return sort || limit || !filters.empty(); }
};

}  // namespace util
