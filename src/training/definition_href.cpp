#include "training/definition_href.h"

#include "service/paths.h"

namespace training {

namespace {

bool idCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9') || c == '\\' || c == '-';
}

}  // namespace

std::optional<std::string> definitionIdFromHref(std::string_view href) {
  // A reference is matched line by line, the first line with the path
  // deciding, and within it the last occurrence of the path.
  const std::string kDefinitionsPath =
      std::string(service::paths::kTrainingDefinitions) + "/";
  while (true) {
    std::size_t end = href.find('\n');
    std::string_view line = href.substr(0, end);
    std::size_t at = line.rfind(kDefinitionsPath);
    if (at != std::string_view::npos) {
      std::size_t from = at + kDefinitionsPath.size();
      std::size_t to = from;
      while (to < line.size() && idCharacter(line[to])) ++to;
      return std::string(line.substr(from, to - from));
    }
    if (end == std::string_view::npos) return std::nullopt;
    href.remove_prefix(end + 1);
  }
}

}  // namespace training
