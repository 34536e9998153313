// The quiet metadata reads of libraries and runtimes that name a downloaded
// file, telling a failed read (the reason was printed) from a record whose
// texts are empty.
#pragma once

#include <optional>
#include <string>

#include "service/context.h"

namespace repository {

struct NameAndVersion {
  std::string name;
  std::string version;
};

std::optional<NameAndVersion> readLibraryNameAndVersion(service::Context& ctx,
                                                        const std::string& id);
// The runtime's name in `name`; `version` stays empty.
std::optional<NameAndVersion> readRuntimeName(service::Context& ctx,
                                              const std::string& id);

}  // namespace repository
