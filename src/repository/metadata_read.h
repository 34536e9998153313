// The metadata reads of libraries and runtimes, telling a failed read (the
// reason was printed) from a record whose texts are empty.
#pragma once

#include <optional>
#include <string>

#include "repository/operations.h"

namespace repository {

std::optional<NameAndVersion> readLibraryMetadata(service::Context& ctx,
                                                  const std::string& id,
                                                  bool quiet);
// The runtime's name in `name`; `version` stays empty.
std::optional<NameAndVersion> readRuntimeMetadata(service::Context& ctx,
                                                  const std::string& id,
                                                  bool quiet);

}  // namespace repository
