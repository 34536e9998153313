// JSON parsing with a cap on nesting, so hostile input is refused where it
// enters rather than exhausting memory or the stack later.
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace util {

// Nesting deeper than a reader's cap, JSON's or YAML's; `what()` says how.
class TooDeep : public std::runtime_error {
 public:
  explicit TooDeep(const std::string& what = "JSON nested too deeply")
      : std::runtime_error(what) {}
};

// Parses `text` (the whole of it). Throws nlohmann::json::exception for
// invalid text and TooDeep when objects and lists nest deeper than
// `maxDepth`. Linear in the size of the text.
//
// Every byte counts: a NUL byte anywhere makes the text invalid (nlohmann's
// parser would take it for the end of the text and ignore what follows).
nlohmann::json parseJsonCapped(std::string_view text, int maxDepth);

// Throws nlohmann::json::parse_error when `text` holds a NUL byte. JSON
// has no place for one: outside strings it is not a token, and inside a
// string a raw control character is invalid.
void refuseNulBytes(std::string_view text);

}  // namespace util
