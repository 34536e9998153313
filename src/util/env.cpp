#include "util/env.h"

#include <cstdlib>

namespace util {

std::string ProcessEnvironment::get(std::string_view name) const {
  const char* value = std::getenv(std::string(name).c_str());
  return value ? value : "";
}

std::string Environment::temporaryDirectory() const {
  std::string dir = get("TMPDIR");
  return !dir.empty() && dir[0] == '/' ? dir : "/tmp";
}

std::string MapEnvironment::get(std::string_view name) const {
  auto it = vars_.find(name);
  return it == vars_.end() ? "" : it->second;
}

}  // namespace util
