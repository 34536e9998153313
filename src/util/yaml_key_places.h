// Where the keys of a YAML (or JSON) text stand, for messages that point at
// a key the reader took but a check did not expect.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace util {

struct KeyPlace {
  std::vector<std::string> path;  // the keys down to it (list items by index)
  int line = 0;                   // from 1
  int column = 0;                 // from 1
};

// Every mapping key written as a scalar in the first document of `text`,
// in the order written. Text that stops being YAML gives the keys before
// that point; a text the reader cannot take at all gives none.
std::vector<KeyPlace> yamlKeyPlaces(std::string_view text);

// The place of the key at `path` among `places`, if there is one.
std::optional<KeyPlace> findKeyPlace(const std::vector<KeyPlace>& places,
                                     const std::vector<std::string>& path);

}  // namespace util
