/*
 * Turns decoded library and runtime records into one line of table text each: a platform name
 * joined by "-" to its versions or to its single version, or the custom library URLs joined by ",
 * ". The two list forms stop the command with status 1 when their list is empty. No separator is
 * placed before the first item.
 */
#include "repository/library_text.h"

#include "util/stop.h"

namespace repository {

std::string libraryPlatformText(const service::Document& library) {
  // The platform name always gets the "-" before the versions are checked. For example, name
  // "python" with versions ["3.5","3.6"] gives "python-" and then "python-3.5,3.6".
  std::string out = service::text(library, "entity.platform.name") + "-";
  const auto& versions = service::list(library, "entity.platform.versions");
  if (versions.empty()) throw util::Stop(1);
  bool first = true;
  for (const auto& version : versions) {
    if (!first) out += ",";
    out += service::asText(version);
    first = false;
  }
  return out;
}

std::string runtimePlatformText(const service::Document& runtime) {
  return service::text(runtime, "entity.platform.name") + "-" +
         service::text(runtime, "entity.platform.version");
}

// Reads each entry's "url" member, so {"url":"a"},{"url":"b"} gives "a, b".
std::string customLibrariesText(const service::Document& runtime) {
  const auto& libraries = service::list(runtime, "entity.custom_libraries");
  if (libraries.empty()) throw util::Stop(1);
  std::string out;
  bool first = true;
  for (const auto& library : libraries) {
    if (!first) out += ", ";
    out += service::text(library, "url");
    first = false;
  }
  return out;
}

}  // namespace repository
