// Texts made from library and runtime records for tables. (The listings
// decode only the members they name; they keep `entity.platform` for these.)
#pragma once

#include <string>

#include "service/documents.h"

namespace repository {

// "python-3.5,3.6": the platform name and its versions (at least one).
std::string libraryPlatformText(const service::Document& library);
// "python-3.5": the platform name and its one version.
std::string runtimePlatformText(const service::Document& runtime);
// The URLs of the custom libraries (at least one), joined by ", ".
std::string customLibrariesText(const service::Document& runtime);

}  // namespace repository
