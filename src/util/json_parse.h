// JSON parsing with a cap on nesting, so hostile input is refused where it
// enters rather than exhausting memory or the stack later.
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

namespace util {

class JsonTooDeep : public std::runtime_error {
 public:
  JsonTooDeep() : std::runtime_error("JSON nested too deeply") {}
};

// Parses `text` (the whole of it). Throws nlohmann::json::exception for
// invalid text and JsonTooDeep when objects and lists nest deeper than
// `maxDepth`. Linear in the size of the text.
nlohmann::json parseJsonCapped(std::string_view text, int maxDepth);

}  // namespace util
