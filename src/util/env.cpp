/*
 * Gives the process and tests the same lookup: both getters return empty text for an unset name,
 * and temporaryDirectory and readSwitch interpret that text.
 */
#include "util/env.h"

#include <cctype>
#include <cstdlib>

namespace util {

std::string ProcessEnvironment::get(std::string_view name) const {
  // getenv needs a NUL-terminated name, which a string_view need not be.
  const char* value = std::getenv(std::string(name).c_str());
  return value ? value : "";
}

std::string Environment::temporaryDirectory() const {
  std::string dir = get("TMPDIR");
  // An empty or relative TMPDIR falls back: "tmp/x" gives "/tmp".
  return !dir.empty() && dir[0] == '/' ? dir : "/tmp";
}

std::string MapEnvironment::get(std::string_view name) const {
  // The std::less<> comparator lets find take the string_view without building a string.
  auto it = vars_.find(name);
  return it == vars_.end() ? "" : it->second;
}

std::optional<bool> readSwitch(std::string_view value) {
  std::string word;
  // Lowered first: "YES" becomes "yes" and is on; "maybe" gives nothing.
  for (char c : value) {
    word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  for (std::string_view on : {"1", "true", "yes", "on"}) {
    if (word == on) return true;
  }
  for (std::string_view off : {"", "0", "false", "no", "off"}) {
    if (word == off) return false;
  }
  return std::nullopt;
}

}  // namespace util
